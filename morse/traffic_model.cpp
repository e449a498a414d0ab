// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/traffic_model.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr size_t N = TRAFFIC_SYMBOLS;
constexpr uint8_t BLANK = 36;
// How much each order leans on the one below it, as counts: a pair or a
// triple seen a few times is trusted; one never seen falls back smoothly.
constexpr double kBackoffCounts = 1.5;
// Traffic the corpus never saw (a made-up call, a new name) still happens:
// this share of every chance is spread evenly over all symbols, so nothing
// is less likely than about 1 in 200.
constexpr double kEvenShare = 0.2;

struct Model {
  std::array<float, N * N * N> log_chance{};
  std::array<uint64_t, 1024> words{};  // the corpus's words, hashed and sorted, each once
  size_t word_count = 0;
  std::array<uint64_t, 4096> starts{};  // every start of a corpus word (the words too), likewise
  size_t start_count = 0;
};

// A call sign's or a number's shape, and anything else, against a word of
// the corpus.
const float kShapedWord = -1.0f;
const float kOtherWord = -3.0f;

uint64_t hash_word(const uint8_t* w, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ w[i]) * 1099511628211ull;
  return h;
}

bool letter(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// One to three letters or digits, a digit, one to four letters, and
// perhaps a / and a few more (QRP, a region's digit).
bool call_shaped(const uint8_t* w, size_t n) {
  size_t end = 0;
  while (end < n && w[end] != '/') ++end;
  if (end < n && (n - end - 1 == 0 || n - end - 1 > 3)) return false;
  for (size_t d = 1; d + 1 < end && d <= 3; ++d) {
    if (!digit(w[d])) continue;
    bool ok = true;
    for (size_t i = 0; i < d && ok; ++i) ok = letter(w[i]) || digit(w[i]);
    for (size_t i = d + 1; i < end && ok; ++i) ok = letter(w[i]);
    if (ok && end - d - 1 <= 4 && (letter(w[0]) || letter(w[1]))) return true;
  }
  return false;
}

// Digits, and perhaps a letter or two after them (599, 5NN, 100W, 25C).
bool number_shaped(const uint8_t* w, size_t n) {
  if (n == 0 || !digit(w[0])) return false;
  size_t i = 0;
  while (i < n && (digit(w[i]) || w[i] == 'N')) ++i;
  return n - i <= 2 && std::all_of(w + i, w + n, letter);
}

// A letter or a digit, as a call sign's prefix may hold.
bool letter_or_digit(uint8_t c) { return letter(c) || digit(c); }

// Whether a call sign can still follow from w: one that call_shaped takes
// starts so (it is one already, or lacks letters after its digit, or its
// digit, or part of its /-suffix).
bool call_start(const uint8_t* w, size_t n) {
  size_t end = 0;
  while (end < n && w[end] != '/') ++end;
  if (end < n) return n - end - 1 <= 3 && call_shaped(w, end);
  if (n >= 2 && !letter(w[0]) && !letter(w[1])) return false;
  // Its digit yet to come (the third place at the latest).
  if (n <= 3 && std::all_of(w, w + n, letter_or_digit)) return true;
  for (size_t d = 1; d < n && d <= 3; ++d) {
    if (!digit(w[d])) continue;
    if (std::all_of(w, w + d, letter_or_digit) && std::all_of(w + d + 1, w + n, letter) && n - d - 1 <= 4) return true;
  }
  return false;
}

// Keeps a sorted set of hashes sorted, each once; hashes past its size are
// left out.
template <size_t Size>
void add_hash(std::array<uint64_t, Size>& set, size_t& count, uint64_t hash) {
  const auto end = set.begin() + static_cast<std::ptrdiff_t>(count);
  const auto at = std::lower_bound(set.begin(), end, hash);
  if ((at != end && *at == hash) || count == set.size()) return;
  std::copy_backward(at, end, end + 1);
  *at = hash;
  ++count;
}

void add_word(Model& m, const uint8_t* word, size_t length) {
  add_hash(m.words, m.word_count, hash_word(word, length));
  for (size_t n = 1; n <= length; ++n) add_hash(m.starts, m.start_count, hash_word(word, n));
}

void learn(Model& m) {
  static std::array<double, N * N * N> c3{};  // static: too big for the stack, built once
  std::array<double, N * N> c2{};
  std::array<double, N> c1{};
  uint8_t a = BLANK, b = BLANK;
  for (const char* p = TRAFFIC_CORPUS; *p; ++p) {
    const bool blank = *p == ' ' || *p == '\n';
    if (blank && b == BLANK) continue;  // runs of blanks and line ends are one blank
    const uint8_t c = blank ? BLANK : traffic_symbol(static_cast<uint8_t>(*p));
    c1[c] += 1;
    c2[b * N + c] += 1;
    c3[(a * N + b) * N + c] += 1;
    a = b;
    b = c;
  }
  // The words, each once.
  uint8_t word[32];
  size_t length = 0;
  for (const char* p = TRAFFIC_CORPUS;; ++p) {
    if (*p == ' ' || *p == '\n' || *p == 0) {
      if (length > 0) add_word(m, word, length);
      length = 0;
      if (*p == 0) break;
    } else if (length < sizeof word) {
      word[length++] = static_cast<uint8_t>(*p);
    }
  }
  double total = 0;
  for (double v : c1) total += v;
  std::array<double, N> p1{};
  for (size_t c = 0; c < N; ++c) p1[c] = (c1[c] + 0.5) / (total + 0.5 * N);
  std::array<double, N * N> p2{};
  for (size_t x = 0; x < N; ++x) {
    double row = 0;
    for (size_t c = 0; c < N; ++c) row += c2[x * N + c];
    for (size_t c = 0; c < N; ++c) p2[x * N + c] = (c2[x * N + c] + kBackoffCounts * p1[c]) / (row + kBackoffCounts);
  }
  for (size_t x = 0; x < N * N; ++x) {
    double row = 0;
    for (size_t c = 0; c < N; ++c) row += c3[x * N + c];
    const size_t y = x % N;
    for (size_t c = 0; c < N; ++c) {
      const double p = (c3[x * N + c] + kBackoffCounts * p2[y * N + c]) / (row + kBackoffCounts);
      m.log_chance[x * N + c] = static_cast<float>(std::log((1 - kEvenShare) * p + kEvenShare / N));
    }
  }
}

}  // namespace

uint8_t traffic_symbol(uint8_t byte) {
  if (byte >= 'A' && byte <= 'Z') return static_cast<uint8_t>(byte - 'A');
  if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 'a');
  if (byte >= '0' && byte <= '9') return static_cast<uint8_t>(26 + byte - '0');
  switch (byte) {
    case ' ': return BLANK;
    case '/': return 37;
    case '?': return 38;
    case '=': return 39;
    default: return 40;
  }
}

namespace {

const Model& model() {
  static const Model& m = []() -> const Model& {
    static Model learnt;  // static storage: learnt once, on first use
    learn(learnt);
    return learnt;
  }();
  return m;
}

}  // namespace

float traffic_log_chance(uint8_t a, uint8_t b, uint8_t c) {
  return model().log_chance[(static_cast<size_t>(a) * N + b) * N + c];
}

float traffic_word_fit(const uint8_t* word, size_t length) {
  const Model& m = model();
  const auto end = m.words.begin() + static_cast<std::ptrdiff_t>(m.word_count);
  if (std::binary_search(m.words.begin(), end, hash_word(word, length))) return 0;
  return call_shaped(word, length) || number_shaped(word, length) ? kShapedWord : kOtherWord;
}

float traffic_word_outlook(const uint8_t* word, size_t length) {
  const Model& m = model();
  const auto end = m.starts.begin() + static_cast<std::ptrdiff_t>(m.start_count);
  if (length == 0 || std::binary_search(m.starts.begin(), end, hash_word(word, length))) return 0;
  return call_start(word, length) || number_shaped(word, length) ? kShapedWord : kOtherWord;
}
