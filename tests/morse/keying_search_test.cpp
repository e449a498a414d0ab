// SPDX-License-Identifier: GPL-3.0-or-later
// The keying search alone: marks and gaps in dits, with a hand fist's
// classes, each read together with what it spells.
#include "morse/keying_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bench/signal/cw_signal.h"
#include "tests/support/table.h"

namespace {

// A hand fist's classes: dahs of three dits, letter gaps of three, word gaps
// of seven, each scattered by about a fifth.
KeyingSearch::Classes fist() {
  KeyingSearch::Classes c;
  c.dit = 0;
  c.dah = std::log(3.0);
  c.element = 0;
  c.letter = std::log(3.0);
  c.word = std::log(7.0);
  c.dit_spread = c.dah_spread = c.element_spread = 0.2;
  c.letter_spread = c.word_spread = 0.3;
  return c;
}

struct Keyed {
  std::vector<double> marks, gaps;  // gaps[i] follows marks[i]
};

// Machine keying of text in dits.
Keyed keyed(const std::string& text) {
  Keyed k;
  for (char ch : text) {
    if (ch == ' ') {
      if (!k.gaps.empty()) k.gaps.back() = 7;
      continue;
    }
    const char* code = keyed_code_of(ch);
    for (const char* e = code; *e; ++e) {
      k.marks.push_back(*e == '-' ? 3 : 1);
      k.gaps.push_back(e[1] ? 1 : 3);
    }
  }
  k.gaps.pop_back();
  return k;
}

struct Copy {
  std::string text;
  bool late = false;  // a character came later than a word gap after its end
};

// Feeds the search as the tracker does: each gap when the mark after it has
// ended, committing what ended a word gap ago; the end as a quiet line.
Copy decode(const Keyed& k, const KeyingSearch::Classes& c = fist()) {
  KeyingSearch s;
  Copy copy;
  const double word = std::exp(c.word);
  double t = 0;
  std::vector<double> ends;  // when each character that is given out ended
  auto give = [&](double now) {
    s.commit(now - word);
    while (const uint8_t b = s.take()) copy.text += static_cast<char>(b);
  };
  for (size_t i = 0; i < k.marks.size(); ++i) {
    if (i > 0) s.gap(k.gaps[i - 1], c);
    t += k.marks[i];
    s.mark(k.marks[i], t, c);
    give(t);
    if (i < k.gaps.size()) t += k.gaps[i];
  }
  s.end_character();
  give(t + word);
  copy.late = s.take() != 0;
  s.flush();
  while (const uint8_t b = s.take()) copy.text += static_cast<char>(b);
  return copy;
}

TEST(KeyingSearch, ReadsLengthsThatOverlapByWhatTheySpell) {
  // Each row's odd length lies nearer the wrong class than its own, so a
  // rule of thresholds between class centres misreads it.
  struct Case {
    std::string text;
    std::vector<std::pair<size_t, double>> marks, gaps;  // index, dits
  };
  Table<Case, std::string> rows;
  // The gap between N and X as short as a long gap inside a letter: N and X
  // together are no character.
  rows.push_back({{"TNX", {}, {{2, 1.6}}}, "TNX"});
  // C's first dah short as a long dit: "FQ" is not traffic, "CQ" is.
  rows.push_back({{"CQ", {{0, 1.6}}, {}}, "CQ"});
  // A letter gap as long as a short word gap, inside a word the model knows.
  rows.push_back({{"NAME", {}, {{3, 5.2}}}, "NAME"});
  // A word gap as short as a long letter gap between two such words.
  rows.push_back({{"TNX FER", {}, {{6, 4.2}}}, "TNX FER"});
  // The same between two short words of a rig's description.
  rows.push_back({{"RIG HR IS", {}, {{14, 4.2}}}, "RIG HR IS"});
  // A short dah in a common word: M's second ("NY NAME"), A's ("INT IS").
  rows.push_back({{"MY NAME", {{1, 1.7}}, {}}, "MY NAME"});
  rows.push_back({{"ANT IS", {{1, 1.7}}, {}}, "ANT IS"});
  // Machine keying, calls and all, as keyed.
  rows.push_back({{"CQ DE QA1BC K", {}, {}}, "CQ DE QA1BC K"});
  expect_table<Case, std::string>(rows, [](const Case& c) {
    Keyed k = keyed(c.text);
    for (const auto& [i, dits] : c.marks) k.marks[i] = dits;
    for (const auto& [i, dits] : c.gaps) k.gaps[i] = dits;
    return normalise_copy(decode(k).text);
  });
}

TEST(KeyingSearch, GivesEachCharacterOutAWordGapAfterItsEndAndNotBefore) {
  // Every character is out once its end lies a word gap back, and nothing
  // is given out before it has ended.
  const Keyed k = keyed("CQ CQ DE QX7ABC K");
  const Copy copy = decode(k);
  EXPECT_EQ(normalise_copy(copy.text), "CQ CQ DE QX7ABC K");
  EXPECT_FALSE(copy.late);

  KeyingSearch s;
  const KeyingSearch::Classes c = fist();
  double t = 0;
  const double c_marks[] = {3, 1, 3, 1};  // C, and nothing after it yet
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      s.gap(1, c);
      t += 1;
    }
    t += c_marks[i];
    s.mark(c_marks[i], t, c);
  }
  s.commit(t);
  EXPECT_EQ(s.take(), 0) << "a character given out before it ended";
  s.end_character();
  s.commit(t - 0.5);
  EXPECT_EQ(s.take(), 0) << "a character given out before up_to reached its end";
  s.commit(t);
  EXPECT_EQ(s.take(), 'C');
  EXPECT_EQ(s.take(), 0);
}

TEST(KeyingSearch, ACharacterWithAMarkThatIsNoElementIsDropped) {
  KeyingSearch s;
  const KeyingSearch::Classes c = fist();
  double t = 3;
  s.mark(3, t, c);  // T
  s.gap(3, c);
  t += 3 + 1;
  s.mark(1, t, c);  // then a dit, a carrier, a dit: dropped whole
  s.gap(1, c);
  t += 1 + 30;
  s.spoil(t);
  s.gap(1, c);
  t += 1 + 1;
  s.mark(1, t, c);
  s.gap(12, c);  // surely a word gap
  t += 12 + 3;
  s.mark(3, t, c);  // T
  s.end_character();
  s.flush();
  std::string out;
  while (const uint8_t b = s.take()) out += static_cast<char>(b);
  EXPECT_EQ(out, "T T");
}

}  // namespace
