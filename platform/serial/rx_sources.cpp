// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/rx_sources.h"

#include <algorithm>
#include <array>

// Leaves given_ in rising time with alternating levels, from a line that starts low, so a leading
// fall is dropped. The stable sort keeps the given order of edges at one instant, on which the
// pairing below depends.
EdgesSource::EdgesSource(std::vector<LineEdge> edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const LineEdge& a, const LineEdge& b) { return a.at_ns < b.at_ns; });
  for (const LineEdge& e : edges) {
    const bool level = given_.empty() ? false : given_.back().level;
    if (e.level == level) continue;
    // Two changes at one instant: the second undoes the first.
    if (!given_.empty() && given_.back().at_ns >= e.at_ns) {
      // Levels alternate, so the edge left last after the pop has e's level: up at 100, down at
      // 200 and up at 200 leave only the rise at 100.
      given_.pop_back();
      continue;
    }
    given_.push_back(e);
  }
}

// Moves edges over until one lies past t, which is enough to answer both the level at t and the
// next change.
void EdgesSource::extend_past(int64_t t) {
  while (next_given_ < given_.size() && !has_edge_after(t)) {
    const LineEdge& e = given_[next_given_++];
    played_.push(e.at_ns, e.level);
  }
  if (next_given_ == given_.size() && next_given_ > 0) {
    given_ = {};  // all played
    next_given_ = 0;
  }
}

void EdgesSource::append(const std::vector<LineEdge>& more) {
  for (const LineEdge& e : more) played_.push(e.at_ns, e.level);
}

// Looks only at the last held edge, so edges must be appended in time order. With nothing held, a
// t before the cut asks for no more edges.
bool EdgesSource::has_edge_after(int64_t t) const {
  const std::vector<LineEdge>& held = played_.held();
  return held.empty() ? t < played_.cut_ns() : held.back().at_ns > t;
}

bool EdgesSource::level_at(int64_t t) {
  extend_past(t);
  return played_.level_at(t);
}

std::optional<int64_t> EdgesSource::next_edge_after(int64_t t) {
  extend_past(t);
  return played_.next_change_after(t);
}

std::unique_ptr<RxSource> make_edges_source(std::vector<LineEdge> edges) {
  return std::make_unique<EdgesSource>(std::move(edges));
}

namespace {

// Indexed by ASCII code, with letters as capitals only; a character without a code stays null.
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

// At 7 wpm one unit is 171,428,571 ns but seven are exactly 1,200,000,000, where adding rounded
// units would fall 3 ns short. wpm must be above zero.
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

// Keys one character per call, with k.u as the running time in dits; false means the text has run
// out.
bool morse_text_next(MorseTextKeyer& k, std::vector<LineEdge>& out) {
  while (k.pos < k.text.size()) {
    const char c = k.text[k.pos++];
    const char before = k.prev;
    k.prev = c;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (c == '\n' && before == '\r') continue;  // CR LF is one line end
      // Added to the three dits left after a character, this makes a word gap of seven: in "E E"
      // the first dit ends at 1 and the second starts at 8.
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

// Includes the gap after the last character: E alone at 25 wpm ends at 4 units, 192 ms after the
// start.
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
  // Keys only as many characters as it takes to get past t, so a long text is not turned into
  // edges all at once.
  void extend_past(int64_t t) override {
    std::vector<LineEdge> more;
    while (!done_ && !has_edge_after(t)) {
      // Emptied each round, or the earlier characters' edges would be appended again.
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
