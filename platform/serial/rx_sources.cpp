// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/rx_sources.h"

#include <algorithm>
#include <array>

EdgesSource::EdgesSource(std::vector<LineEdge> edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const LineEdge& a, const LineEdge& b) { return a.at_ns < b.at_ns; });
  append(edges);
}

void EdgesSource::append(const std::vector<LineEdge>& more) {
  for (const LineEdge& e : more) {
    const bool level = edges_.empty() ? false : edges_.back().level;
    if (e.level == level) continue;
    // Two changes at one instant: the second undoes the first.
    if (!edges_.empty() && edges_.back().at_ns >= e.at_ns) {
      edges_.pop_back();
      if (cursor_ > edges_.size()) cursor_ = edges_.size();
      continue;
    }
    edges_.push_back(e);
  }
}

bool EdgesSource::level_at(int64_t t) {
  extend_past(t);
  // Samples come in time order: walk on from the last one.
  if (cursor_ > 0 && edges_[cursor_ - 1].at_ns > t) {
    cursor_ = static_cast<size_t>(
        std::upper_bound(edges_.begin(), edges_.end(), t, [](int64_t v, const LineEdge& e) { return v < e.at_ns; }) -
        edges_.begin());
  }
  while (cursor_ < edges_.size() && edges_[cursor_].at_ns <= t) ++cursor_;
  return cursor_ > 0 && edges_[cursor_ - 1].level;
}

std::optional<int64_t> EdgesSource::next_edge_after(int64_t t) {
  // Before what was let go: its last edge is one after t.
  if (last_forgotten_ns_ && t < *last_forgotten_ns_) return last_forgotten_ns_;
  extend_past(t);
  const auto it =
      std::upper_bound(edges_.begin(), edges_.end(), t, [](int64_t v, const LineEdge& e) { return v < e.at_ns; });
  if (it == edges_.end()) return std::nullopt;
  return it->at_ns;
}

void EdgesSource::forget_before(int64_t t) {
  // The edges before the last one at or before t can go; they go in batches,
  // so a long play moves each edge once.
  constexpr size_t kBatch = 4096;
  const auto after =
      std::upper_bound(edges_.begin(), edges_.end(), t, [](int64_t v, const LineEdge& e) { return v < e.at_ns; });
  const auto drop = static_cast<size_t>(after - edges_.begin());
  if (drop < kBatch + 1) return;
  const size_t n = drop - 1;  // the last edge at or before t stays: it gives the level at t
  last_forgotten_ns_ = edges_[n - 1].at_ns;
  edges_.erase(edges_.begin(), edges_.begin() + static_cast<std::ptrdiff_t>(n));
  cursor_ = cursor_ > n ? cursor_ - n : 0;
}

std::unique_ptr<RxSource> make_edges_source(std::vector<LineEdge> edges) {
  return std::make_unique<EdgesSource>(std::move(edges));
}

namespace {

constexpr std::array<const char*, 128> kMorse = [] {
  std::array<const char*, 128> t{};
  const char* letters[26] = {".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",
                             ".---", "-.-",  ".-..", "--",   "-.",  "---",  ".--.", "--.-", ".-.",
                             "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--.."};
  const char* digits[10] = {"-----", ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----."};
  for (int i = 0; i < 26; ++i) t[static_cast<size_t>('A' + i)] = letters[i];
  for (int i = 0; i < 10; ++i) t[static_cast<size_t>('0' + i)] = digits[i];
  t['.'] = ".-.-.-";
  t[','] = "--..--";
  t['?'] = "..--..";
  t['/'] = "-..-.";
  t['='] = "-...-";
  t['-'] = "-....-";
  t['('] = "-.--.";
  t[')'] = "-.--.-";
  t[':'] = "---...";
  t[';'] = "-.-.-.";
  t['\''] = ".----.";
  t['"'] = ".-..-.";
  t['+'] = ".-.-.";
  t['@'] = ".--.-.";
  t['!'] = "-.-.--";
  return t;
}();

int64_t units_ns(int64_t units, int wpm) {
  // A dit is 1200/wpm ms; rounded once per edge, so long texts do not drift.
  const int64_t w = wpm;
  return (units * 1'200'000'000 + w / 2) / w;
}

}  // namespace

const char* morse_code_of(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 128) return nullptr;
  const auto up = static_cast<size_t>((u >= 'a' && u <= 'z') ? u - 'a' + 'A' : u);
  return kMorse[up];
}

bool morse_text_next(MorseTextKeyer& k, std::vector<LineEdge>& out) {
  while (k.pos < k.text.size()) {
    const char c = k.text[k.pos++];
    const char before = k.prev;
    k.prev = c;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (c == '\n' && before == '\r') continue;  // CR LF is one line end
      k.u += 4;
      continue;
    }
    const char* code = morse_code_of(c);
    if (!code) continue;
    for (const char* e = code; *e; ++e) {
      out.push_back({k.start_ns + units_ns(k.u, k.wpm), true});
      k.u += *e == '-' ? 3 : 1;
      out.push_back({k.start_ns + units_ns(k.u, k.wpm), false});
      k.u += 1;
    }
    k.u += 2;  // the character's gap: three dits after its last element
    return true;
  }
  return false;
}

int64_t morse_text_end_ns(const MorseTextKeyer& k) { return k.start_ns + units_ns(k.u, k.wpm); }

std::vector<LineEdge> morse_text_edges(std::string_view text, int wpm, int64_t start_ns, int64_t* end_ns) {
  MorseTextKeyer k{std::string(text), wpm, start_ns};
  std::vector<LineEdge> edges;
  while (morse_text_next(k, edges)) {
  }
  if (end_ns) *end_ns = morse_text_end_ns(k);
  return edges;
}

namespace {

class TextSource : public EdgesSource {
 public:
  TextSource(std::string text, int wpm) : keyer_{std::move(text), wpm, 0} {}

 protected:
  void extend_past(int64_t t) override {
    std::vector<LineEdge> more;
    while (!done_ && (edges().empty() || edges().back().at_ns <= t)) {
      more.clear();
      if (!morse_text_next(keyer_, more)) {
        done_ = true;
        keyer_.text = {};  // all keyed: the text is not needed any more
      }
      append(more);
    }
  }

 private:
  MorseTextKeyer keyer_;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<RxSource> make_text_source(std::string text, int wpm) {
  return std::make_unique<TextSource>(std::move(text), wpm);
}
