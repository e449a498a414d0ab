// SPDX-License-Identifier: GPL-3.0-or-later
// The keying search alone: marks and gaps in dits, with a hand fist's
// classes, each read together with what it spells.
#include "morse/keying_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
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
  std::vector<KeyingSearch::Fade> fades;  // what the line's audio told of gaps[i], if it told anything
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
  std::vector<double> ends;  // when each character ended, as keyed
  size_t given = 0;          // characters given out, blanks aside
  auto give = [&](double now) {
    s.commit(now - word);
    while (const uint8_t b = s.take()) {
      copy.text += static_cast<char>(b);
      if (b != ' ') ++given;
    }
    // Each character that ended a word gap back is out by now.
    const auto due = std::ranges::count_if(ends, [&](double end) { return end <= now - word; });
    if (static_cast<size_t>(due) > given) copy.late = true;
  };
  for (size_t i = 0; i < k.marks.size(); ++i) {
    if (i > 0) {
      // The gap is taken once the mark after it has ended, as the tracker does.
      KeyingSearch::Fade fade = i - 1 < k.fades.size() ? k.fades[i - 1] : KeyingSearch::Fade{};
      fade.next_mark = k.marks[i];
      s.gap(k.gaps[i - 1], c, fade);
    }
    t += k.marks[i];
    s.mark(k.marks[i], t, c);
    // A gap over two dits (or none) ends the character.
    if (i == k.gaps.size() || k.gaps[i] > 2) ends.push_back(t);
    give(t);
    if (i < k.gaps.size()) t += k.gaps[i];
  }
  s.end_character();
  give(t + word);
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
  // A word gap as short as a letter gap, where the letters before it spell
  // a word and run on into none the text knows ("FERCALL", "TOMQTH"): read
  // with the word after it in view, not a word gap after its start.
  rows.push_back({{"TNX FER CALL", {}, {{14, 3.8}}}, "TNX FER CALL"});
  rows.push_back({{"NAME TOM QTH", {}, {{12, 4.6}}}, "NAME TOM QTH"});
  // The same after a call ("QW1UTK": a call's letters end before the K).
  rows.push_back({{"QC3U DE QW1UT K", {}, {{35, 5.0}}}, "QC3U DE QW1UT K"});
  // And a letter gap as long as a short word gap inside a word, or a call,
  // that the text knows ("WA RM", "QA1B CQA1BC").
  rows.push_back({{"WX WARM", {}, {{11, 5.0}}}, "WX WARM"});
  rows.push_back({{"CQ DE QA1BC QA1BC K", {}, {{26, 5.4}}}, "CQ DE QA1BC QA1BC K"});
  expect_table<Case, std::string>(rows, [](const Case& c) {
    Keyed k = keyed(c.text);
    for (const auto& [i, dits] : c.marks) k.marks[i] = dits;
    for (const auto& [i, dits] : c.gaps) k.gaps[i] = dits;
    return normalise_copy(decode(k).text);
  });
}

struct FadeCase {
  std::string text;
  size_t lost = SIZE_MAX;     // this mark lost whole
  size_t tail = SIZE_MAX;     // this dah's last 1.2 dits lost to the gap after it
  size_t head = SIZE_MAX;     // this dah's first 1.2 dits lost to the gap before it
  std::vector<size_t> bumps;  // gaps (after the loss) whose middle rose over the noise
  bool wrong_unfaded = true;  // the copy is wrong when the fade goes untold
};
void PrintTo(const FadeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

TEST(KeyingSearch, InAFadeAGapIsAlsoReadAsHoldingWhatTheDetectorLost) {
  // Machine keying as a detector gives it deep in a fade: a dit lost whole
  // (its gap then as long as a letter gap, and only the text to tell them
  // apart), or a dah's tail or head sunk under the threshold (the dah short,
  // the gap beside it long). Told of the fade, the search reads the loss
  // where the text and the codes want it, and nowhere else; on a steady
  // line (told nothing) the same lengths read as they are.
  Table<FadeCase, std::string> rows;
  // CQ's Q with its dit lost: two dahs, a gap of three dits, a dah (CMT, or
  // the like, when read as lengths alone).
  rows.push_back({{"CQ CQ DE QA1BC K", 14, SIZE_MAX, SIZE_MAX, {13}}, "CQ CQ DE QA1BC K"});
  // Real letter gaps of the same length with a bump, where the letters
  // either side are likely: E and S, T and N, I and T, I and M are not
  // bridged into 5, C, V or 3.
  rows.push_back({{"73 ES GL", SIZE_MAX, SIZE_MAX, SIZE_MAX, {10}, false}, "73 ES GL"});
  rows.push_back({{"TNX FER", SIZE_MAX, SIZE_MAX, SIZE_MAX, {0}, false}, "TNX FER"});
  rows.push_back({{"RIG QRP KIT 35W", SIZE_MAX, SIZE_MAX, SIZE_MAX, {23}, false}, "RIG QRP KIT 35W"});
  rows.push_back({{"NAME JIM QTH", SIZE_MAX, SIZE_MAX, SIZE_MAX, {12}, false}, "NAME JIM QTH"});
  // The second CQ's Q with its first dah's tail lost.
  rows.push_back({{"CQ CQ DE QA1BC K", SIZE_MAX, 12, SIZE_MAX, {}}, "CQ CQ DE QA1BC K"});
  // QSO's O with its second dah's head lost.
  rows.push_back({{"TNX QSO 73", SIZE_MAX, SIZE_MAX, 15, {}}, "TNX QSO 73"});
  expect_table<FadeCase, std::string>(rows, [](const FadeCase& c) {
    Keyed k = keyed(c.text);
    size_t faded = SIZE_MAX;  // the gap beside the loss
    if (c.lost != SIZE_MAX) {
      k.gaps[c.lost - 1] += k.marks[c.lost] + k.gaps[c.lost];
      k.marks.erase(k.marks.begin() + static_cast<std::ptrdiff_t>(c.lost));
      k.gaps.erase(k.gaps.begin() + static_cast<std::ptrdiff_t>(c.lost));
      faded = c.lost - 1;
    }
    if (c.tail != SIZE_MAX) {
      k.marks[c.tail] -= 1.2;
      k.gaps[c.tail] += 1.2;
      faded = c.tail;
    }
    if (c.head != SIZE_MAX) {
      k.marks[c.head] -= 1.2;
      k.gaps[c.head - 1] += 1.2;
      faded = c.head - 1;
    }
    const std::string unfaded = normalise_copy(decode(k).text);
    if (c.wrong_unfaded) {
      EXPECT_NE(unfaded, c.text) << "reads right with no fade told: no loss to mend";
    }
    k.fades.resize(k.gaps.size());
    if (faded != SIZE_MAX) k.fades[faded].faded = true;
    for (size_t g : c.bumps) k.fades[g].faded = k.fades[g].bump = true;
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

TEST(KeyingSearch, ALengthFarFromItsClassIsNotReadIntoItByTheText) {
  // Machine keying as a detector gives it (the marks a little short, the
  // gaps as much longer), each length at its class's centre and the classes
  // as tight as the tracker lets them be: the gap after FT7 is a word gap,
  // though FT7 is no word the text knows and FT710W could start a call.
  KeyingSearch::Classes c;
  c.dit = 0;
  c.dah = std::log(2.9);
  c.element = std::log(1.37);
  c.letter = std::log(3.73);
  c.word = std::log(8.45);
  c.dit_spread = c.dah_spread = c.element_spread = c.letter_spread = 0.16;
  c.word_spread = 0.21;
  for (const char* text : {"RIG FT7 10W ANT", "CQ DE QA1BC K"}) {
    Keyed k = keyed(text);
    for (double& m : k.marks) m = m == 3 ? 2.9 : 1;
    for (double& g : k.gaps) g = g == 1 ? 1.37 : g == 3 ? 3.73 : 8.45;
    EXPECT_EQ(normalise_copy(decode(k, c).text), text);
  }
}

TEST(KeyingSearch, ABlankGoesOutWithTheCharacterAfterItOrOnceSettled) {
  // Whether a gap ended a word is given out with the character after it,
  // which is read by then; a gap the line has settled (quiet far longer than
  // a word gap) gives its blank out at once.
  KeyingSearch s;
  const KeyingSearch::Classes c = fist();
  auto given = [&](double up_to) {
    s.commit(up_to);
    std::string out;
    while (const uint8_t b = s.take()) out += static_cast<char>(b);
    return out;
  };
  s.mark(3, 3, c);   // T
  s.gap(14, c);      // surely a word gap
  s.mark(3, 20, c);  // T
  EXPECT_EQ(given(3), "T");
  EXPECT_EQ(given(19), "") << "the blank went out before the character after it had ended";
  s.end_character();
  EXPECT_EQ(given(20), " T");
  s.gap(30, c);
  EXPECT_EQ(given(1e9), "") << "a blank went out with no character after it";
  s.settle();
  EXPECT_EQ(given(1e9), " ");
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
