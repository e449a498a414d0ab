// SPDX-License-Identifier: GPL-3.0-or-later
// The tracking receiver's learning core alone, fed the generator's keying as
// mark and space lengths in receiver ticks.
#include "morse/keying_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/signal/cw_signal.h"

namespace {

constexpr double kTickS = 1489.0 / 993 / 1000;  // one receiver tick

struct Lengths {
  std::vector<double> marks, spaces;
};

// The keying as whole ticks, as the receiver samples it; light_s shortens
// every mark and lengthens every space by that much, as a tone detector's
// line does.
Lengths lengths_of(const std::vector<std::pair<double, double>>& keyed, double light_s = 0) {
  Lengths l;
  for (size_t i = 0; i < keyed.size(); ++i) {
    l.marks.push_back(std::max(1.0, std::round((keyed[i].second - keyed[i].first - light_s) / kTickS)));
    if (i + 1 < keyed.size()) {
      l.spaces.push_back(std::max(1.0, std::round((keyed[i + 1].first - keyed[i].second + light_s) / kTickS)));
    }
  }
  return l;
}

std::string drain(KeyingTracker& t) {
  std::string s;
  while (const uint8_t b = t.take()) s += static_cast<char>(b);
  return s;
}

// Feeds the lengths in order, timing each gap as it grows (so characters and
// words end while the line is still clear), then a long quiet line.
std::string decode(KeyingTracker& t, const Lengths& l) {
  std::string copy;
  for (size_t i = 0; i < l.marks.size(); ++i) {
    t.mark(l.marks[i]);
    const double gap = i < l.spaces.size() ? l.spaces[i] : 20000;
    for (double q = 1; q < gap; q += 7) t.quiet(q);
    if (i < l.spaces.size()) t.space(gap);
    else t.quiet(gap);
    copy += drain(t);
  }
  return copy;
}

CwSignalParams condition(const std::string& name) {
  for (const CwKeyingCondition& c : cw_keying_conditions())
    if (name == c.name) return c.params;
  ADD_FAILURE() << "no condition " << name;
  return {};
}

// Summed over several texts, so a row weighs every character alike.
double cer_of(const CwSignalParams& base, int texts, double light_dits = 0) {
  double err = 0, len = 0;
  for (int i = 0; i < texts; ++i) {
    CwSignalParams p = base;
    p.seed = 11 + 7919 * static_cast<uint64_t>(i);
    p.text = traffic_text(static_cast<uint64_t>(i) + 3, 300);
    KeyingTracker t;
    const std::string copy = decode(t, lengths_of(cw_keying(p), light_dits * 1.2 / p.wpm));
    const double n = static_cast<double>(normalise_copy(p.text).size());
    err += character_error_rate(p.text, copy) * n;
    len += n;
  }
  return err / len;
}

TEST(KeyingTracker, CopiesEveryKindOfKeyingWithNoSpeedGiven) {
  // The bound per condition: the copy the benchmark asks of it over audio,
  // here on its clean edges. The poor fist is held near where it stands
  // (its letter and word gaps overlap; the benchmark's target is 8%): 5.6%,
  // where word gaps decided before the word after them was read gave 7.1.
  const struct {
    const char* name;
    double max_cer;
  } rows[] = {
      {"machine 15 wpm", 0.01},   {"machine 25 wpm", 0.01}, {"machine 35 wpm", 0.01},     {"machine 45 wpm", 0.01},
      {"good fist", 0.02},        {"poor fist", 0.065},      {"semi-automatic key", 0.02}, {"farnsworth 20/8", 0.03},
      {"farnsworth 18/12", 0.03}, {"step 18 to 28", 0.02},  {"step 28 to 18", 0.02},      {"ramp 18 to 28", 0.02},
      {"jitter 10%", 0.01},       {"jitter 20%", 0.06},
  };
  // Each as keyed, and with every mark an eighth of a dit short and every
  // space as much longer, as a tone detector gives them.
  for (const auto& r : rows) {
    EXPECT_LE(cer_of(condition(r.name), 4), r.max_cer) << r.name;
    EXPECT_LE(cer_of(condition(r.name), 4, 0.125), r.max_cer) << r.name << ", light";
  }
}

TEST(KeyingTracker, LearnsEachClassOnItsOwn) {
  // Farnsworth at 20/8: dits of 40 ticks, gaps between letters far out;
  // a semi-automatic key: dahs of about four dits.
  const struct {
    const char* name;
    double dit, weight, letter_dits, word_dits;
  } rows[] = {
      {"farnsworth 20/8", 40.3, 3.0, 14.8, 34.6},
      {"semi-automatic key", 32.2, 3.9, 3.0, 7.0},
      {"machine 45 wpm", 17.9, 3.0, 3.0, 7.0},
  };
  for (const auto& r : rows) {
    CwSignalParams p = condition(r.name);
    p.text = traffic_text(5, 200);
    KeyingTracker t;
    decode(t, lengths_of(cw_keying(p)));
    ASSERT_TRUE(t.locked()) << r.name;
    EXPECT_NEAR(t.dit(), r.dit, 0.05 * r.dit) << r.name;
    EXPECT_NEAR(t.dah_mark() / t.dit_mark(), r.weight, 0.1 * r.weight) << r.name;
    EXPECT_NEAR(t.letter_gap() / t.dit(), r.letter_dits, 0.1 * r.letter_dits) << r.name;
    EXPECT_NEAR(t.word_gap() / t.dit(), r.word_dits, 0.1 * r.word_dits) << r.name;
  }
}

// A hand's keying of text, in ticks of a 40-tick dit: each dit, dah, gap
// inside a letter and word gap scattered in turn by a few fixed shares (so
// the classes have a spread to learn), letter gaps of three dits and word
// gaps of about seven; mark number odd (counted from 0 over the whole text)
// lasts odd_dits, and so does the gap after mark odd_gap (if any).
Lengths hand_keyed(const std::string& text, size_t odd, double odd_dits, size_t odd_gap = SIZE_MAX) {
  constexpr double kDit = 40;
  const double dits[] = {0.8, 1.0, 1.2, 0.9, 1.1}, dahs[] = {2.2, 3.0, 3.8, 2.6, 3.4}, inside[] = {0.85, 1.0, 1.15};
  const double words[] = {6.0, 7.0, 8.5, 5.5, 7.5};
  Lengths l;
  size_t n_dit = 0, n_dah = 0, n_gap = 0, n_word = 0;
  for (char ch : text) {
    if (ch == ' ') {
      if (!l.spaces.empty()) l.spaces.back() = words[n_word++ % 5] * kDit;
      continue;
    }
    for (const char* e = keyed_code_of(ch); *e; ++e) {
      const double m = *e == '-' ? dahs[n_dah++ % 5] : dits[n_dit++ % 5];
      l.marks.push_back(kDit * (l.marks.size() == odd ? odd_dits : m));
      l.spaces.push_back(kDit * (e[1] ? inside[n_gap++ % 3] : 3));
    }
  }
  l.spaces.pop_back();
  if (odd_gap < l.spaces.size()) l.spaces[odd_gap] = odd_dits * kDit;
  return l;
}

TEST(KeyingTracker, AShortDahIsADahNotALongDit) {
  // A hand's dahs scatter more than its dits (they carry its weight too): a
  // mark under two dits, well past the dit's longest, is a short dah.
  const std::string lead = "CQ CQ DE QA1BC QA1BC K ";
  const struct {
    const char* text;  // after the lead
    size_t mark;       // the short dah: mark number in the text
    double dits;
  } rows[] = {
      {"QK0HT", 4, 1.65},  // not QU0HT
      {"QN7Z", 4, 1.65},   // not QI7Z
      {"QU0HT", 6, 1.9},   // not QS0HT, likelier as text
      {"QS0HT", 4, 1.45},  // a long dit is still a dit
  };
  for (const auto& r : rows) {
    const std::string text = lead + r.text;
    size_t lead_marks = 0;
    for (char ch : lead)
      if (ch != ' ') lead_marks += std::string(keyed_code_of(ch)).size();
    KeyingTracker t;
    EXPECT_EQ(normalise_copy(decode(t, hand_keyed(text, lead_marks + r.mark, r.dits))), normalise_copy(text)) << r.text;
  }
}

TEST(KeyingTracker, AShortWordGapBetweenWordsIsAWordGap) {
  // A hand's word gaps scatter widely, and the shortest of them run as
  // short as a long letter gap: between two words a gap of four dits ends a
  // word. Inside one, a gap as long is still a letter gap.
  const std::string lead = "CQ CQ DE QA1BC QA1BC K ";
  const struct {
    const char* text;  // after the lead
    size_t after;      // the odd gap follows this character of the text
    double dits;
  } rows[] = {
      {"TNX FER CALL", 6, 4.2},  // not FERCALL
      {"UR RST 599", 5, 4.0},    // not RST599
      {"ES GL", 1, 3.8},         // not ESGL
      {"TNX FER CALL", 9, 4.4},  // CALL, not CA LL
  };
  for (const auto& r : rows) {
    const std::string text = lead + r.text;
    size_t marks = 0;
    for (size_t i = 0; i < lead.size() + r.after + 1; ++i)
      if (text[i] != ' ') marks += std::string(keyed_code_of(text[i])).size();
    KeyingTracker t;
    EXPECT_EQ(normalise_copy(decode(t, hand_keyed(text, SIZE_MAX, r.dits, marks - 1))), normalise_copy(text))
        << r.text << ", " << r.dits << " dits after character " << r.after;
  }
}

TEST(KeyingTracker, TheBlankAfterAWordShowsWhileTheLineIsQuiet) {
  // A blank between words waits for the character after it, but after the
  // last word the line stays quiet: the blank shows then, not with the next
  // transmission.
  CwSignalParams p = condition("machine 25 wpm");
  p.text = "CQ DE QA1BC";
  KeyingTracker t;
  EXPECT_EQ(decode(t, lengths_of(cw_keying(p))), "CQ DE QA1BC ");
}

TEST(KeyingTracker, ShortWordsDoNotPassForLetterGaps) {
  // Words of one or two characters: as many gaps between words as between
  // letters, so only the lowest of the gaps between characters are surely
  // letter gaps.
  CwSignalParams p = condition("machine 25 wpm");
  p.text = "CQ CQ DE QA1BC K R R TU 73 ES GL TU K R 73 73 TU EE ES OK R K 73 GL";
  KeyingTracker t;
  const std::string copy = decode(t, lengths_of(cw_keying(p)));
  EXPECT_EQ(normalise_copy(copy), p.text);
  EXPECT_NEAR(t.letter_gap() / t.dit(), 3.0, 0.3);
  EXPECT_NEAR(t.word_gap() / t.dit(), 7.0, 0.7);
}

TEST(KeyingTracker, FollowsASpeedStepWithinAFewCharacters) {
  // The sender steps from one speed to another at the middle character.
  // Four characters later every class is of the new speed: the dit mark, the
  // gap inside a letter (so a letter gap of the new speed is not taken for
  // one inside a letter), and the letter and word gaps, though most of those
  // heard were of the old.
  const auto stepping = [](const char* name, int to_wpm) {
    CwSignalParams p = condition(name);
    p.fist.end_wpm = to_wpm;
    p.fist.wander = 0;
    return p;
  };
  const struct {
    const char* what;
    CwSignalParams p;
  } rows[] = {
      {"machine 18 to 28", condition("step 18 to 28")},
      {"machine 28 to 18", condition("step 28 to 18")},
      {"good fist 20 to 30", stepping("good fist", 30)},
      {"semi-automatic key 25 to 18", stepping("semi-automatic key", 18)},
  };
  for (const auto& r : rows) {
    CwSignalParams p = r.p;
    p.text = "CQ CQ DE QA1BC QA1BC QTH OAKDALE NAME TOM K";
    p.seed = 3;
    std::string chars;
    for (const char c : p.text)
      if (c != ' ') chars += c;
    const size_t first_new = (chars.size() + 1) / 2;
    // The keying up to the end of the fourth character of the new speed
    // (and the gap after it).
    size_t marks = 0;
    for (size_t i = 0; i < first_new + 4; ++i) marks += std::string(keyed_code_of(chars[i])).size();
    Lengths l = lengths_of(cw_keying(p));
    l.marks.resize(marks);
    l.spaces.resize(marks);
    KeyingTracker t;
    for (size_t i = 0; i < marks; ++i) {
      t.mark(l.marks[i]);
      for (double q = 1; q < l.spaces[i]; q += 7) t.quiet(q);
      t.space(l.spaces[i]);
    }
    const double dit = 1.2 / p.fist.end_wpm / kTickS;
    const CwFist& f = p.fist;
    EXPECT_NEAR(t.dit_mark() / dit, 1.0, 0.1) << r.what;
    EXPECT_NEAR(t.element_gap() / dit, 1.0, 0.1) << r.what;
    EXPECT_NEAR(t.letter_gap() / dit, (f.letter_min + f.letter_max) / 2, 0.15 * f.letter_max) << r.what;
    EXPECT_NEAR(t.word_gap() / dit, (f.word_min + f.word_max) / 2, 0.15 * f.word_max) << r.what;
  }
}

TEST(KeyingTracker, ARunOfHeavierMarksIsNoStepInSpeed) {
  // A sender keying heavier for a few characters (every mark 40 % longer,
  // the gaps as before) has not slowed down: the gap inside a letter stays.
  CwSignalParams p;  // machine keying
  p.wpm = 20;
  p.text = "CQ CQ DE QA1BC QA1BC QTH OAKDALE NAME TOM K";
  Lengths l = lengths_of(cw_keying(p));
  const size_t from = 40, to = 52;
  for (size_t i = from; i < to; ++i) l.marks[i] = std::round(1.4 * l.marks[i]);
  KeyingTracker t;
  for (size_t i = 0; i < to; ++i) {
    t.mark(l.marks[i]);
    for (double q = 1; q < l.spaces[i]; q += 7) t.quiet(q);
    t.space(l.spaces[i]);
  }
  const double dit = 1.2 / p.wpm / kTickS;
  EXPECT_NEAR(t.element_gap() / dit, 1.0, 0.1);
  EXPECT_NEAR(t.letter_gap() / dit, 3.0, 0.3);
}

TEST(KeyingTracker, ShowsEachCharacterWithinAWordGapOfItsEnd) {
  // Fed tick by tick as a receiver samples the line: by any tick, every
  // character that ended a word gap (the tracker's own) before it is out.
  for (const char* name : {"machine 25 wpm", "farnsworth 20/8", "semi-automatic key"}) {
    CwSignalParams p = condition(name);
    p.text = "QX7ABC DE QA1BC TNX FER CALL UR RST 579 K";
    const auto keyed = cw_keying(p);
    // When each character's last mark ends, in ticks.
    std::vector<double> ends;
    size_t mark = 0;
    for (char c : p.text) {
      if (c == ' ') continue;
      mark += std::string(keyed_code_of(c)).size();
      ends.push_back(std::round(keyed[mark - 1].second / kTickS));
    }
    KeyingTracker t;
    std::string copy;
    bool late = false;
    auto check = [&](double now) {
      while (const uint8_t b = t.take()) copy += static_cast<char>(b);
      if (!t.locked()) return;
      const std::string so_far = normalise_copy(copy);
      size_t shown = 0;
      for (char c : so_far) shown += c != ' ' ? 1 : 0;
      size_t due = 0;
      while (due < ends.size() && ends[due] + t.word_gap() + 1 < now) ++due;
      if (shown < due && !late) {
        late = true;
        ADD_FAILURE() << name << ": at tick " << now << " " << shown << " characters out, " << due << " due";
      }
    };
    const Lengths l = lengths_of(keyed);
    double now = 0;
    for (size_t i = 0; i < l.marks.size(); ++i) {
      now += l.marks[i];
      t.mark(l.marks[i]);
      check(now);
      const double gap = i < l.spaces.size() ? l.spaces[i] : 20000;
      for (double q = 1; q < gap; ++q) {
        t.quiet(q);
        check(now + q);
      }
      if (i < l.spaces.size()) t.space(gap);
      now += gap;
    }
    // (Farnsworth's first letter gaps pass for word gaps until it has heard
    // a few.)
    EXPECT_LE(character_error_rate(p.text, copy), 0.1) << name << ": " << copy;
  }
}

TEST(KeyingTracker, PrimedFromAWholeRecordingItStartsAtTheFirstMarksThatFit) {
  // Learnt from all of it, then decoded from the start: the chatter of a
  // detector finding its feet before the first character (short marks, short
  // gaps, one mark like a dit) is not printed, and the first letter is.
  for (const char* name : {"machine 15 wpm", "farnsworth 20/8", "semi-automatic key"}) {
    CwSignalParams p = condition(name);
    p.text = "QX7ABC DE QA1BC QTH OAKDALE K";
    p.seed = 3;
    const Lengths l = lengths_of(cw_keying(p));
    KeyingTracker t;
    ASSERT_TRUE(t.prime(l.marks, l.spaces)) << name;
    const double dit = t.dit_mark();
    Lengths chatter;
    for (const double m : {0.2, 0.5, 0.3, 1.0, 0.25}) {
      chatter.marks.push_back(std::round(m * dit));
      chatter.spaces.push_back(std::round(0.3 * dit));
    }
    chatter.spaces.back() = std::round(4 * dit);
    chatter.marks.insert(chatter.marks.end(), l.marks.begin(), l.marks.end());
    chatter.spaces.insert(chatter.spaces.end(), l.spaces.begin(), l.spaces.end());
    EXPECT_EQ(normalise_copy(decode(t, chatter)), p.text) << name;
  }
}

TEST(KeyingTracker, PrimedItTakesTheFirstLetterWithItsOddElementsButNotANoiseMarkBeforeIt) {
  // A hand's first dah of a transmission runs short (two dits) and its dit
  // light (half a dit): the first marks that fit start after them, and the
  // start is taken back over them. A mark of noise like a dah two word gaps
  // before the text is not: the start goes no further back than a word gap.
  for (const char* name : {"machine 15 wpm", "machine 35 wpm", "good fist"}) {
    CwSignalParams p = condition(name);
    p.text = "QX7ABC DE QA1BC QTH OAKDALE K";
    p.seed = 5;
    Lengths l = lengths_of(cw_keying(p));
    KeyingTracker t;
    ASSERT_TRUE(t.prime(l.marks, l.spaces)) << name;
    const double dit = t.dit_mark();
    l.marks[0] = std::round(2.0 * dit);  // Q: dah dah dit dah
    l.marks[2] = std::round(0.5 * dit);
    l.marks.insert(l.marks.begin(), std::round(t.dah_mark()));
    l.spaces.insert(l.spaces.begin(), std::round(2 * t.word_gap()));
    EXPECT_EQ(normalise_copy(decode(t, l)), p.text) << name;
  }
}

TEST(KeyingTracker, LiveTheFirstWordsAreSpacedRightFromTheFirstGap) {
  // Not primed: the dit is learnt within the first letter, and the first gap
  // between characters comes before any has been learnt. Farnsworth's letter
  // gaps lie where standard spacing's word gaps do; the first one is a letter
  // gap, and the words after it are told apart from it.
  for (const char* name :
       {"farnsworth 20/8", "farnsworth 18/12", "machine 25 wpm", "good fist", "semi-automatic key"}) {
    CwSignalParams p = condition(name);
    p.text = "CQ CQ DE QA1BC QA1BC K";
    p.seed = 9;
    KeyingTracker t;
    EXPECT_EQ(normalise_copy(decode(t, lengths_of(cw_keying(p)))), p.text) << name;
  }
}

TEST(KeyingTracker, ALoneDitBetweenWordGapsIsNoiseButAnEInAWordIsNot) {
  // After a text, a click like a dit in a silence prints nothing; E at the
  // start of a word (ES) and inside one print as ever.
  CwSignalParams p = condition("machine 25 wpm");
  p.text = "CQ DE QA1BC TNX ES 73 HE";
  Lengths l = lengths_of(cw_keying(p));
  KeyingTracker t;
  const std::string copy = decode(t, l);
  EXPECT_EQ(normalise_copy(copy), p.text);
  const double dit = t.dit_mark();
  std::string after;
  for (int i = 0; i < 3; ++i) {
    t.quiet(40 * dit);
    t.space(40 * dit);
    t.mark(dit);
    for (double q = 1; q < 40 * dit; q += 3) t.quiet(q);
    after += drain(t);
  }
  EXPECT_EQ(after, "");
}

TEST(KeyingTracker, PrintsNothingFromNoiseOrSilence) {
  // Chatter of marks and spaces of random length, a few ticks to a few dits
  // long, as a detector gives in noise; then a silent minute.
  std::mt19937_64 rng(4);
  std::exponential_distribution<double> mark_len(1 / 4.0), space_len(1 / 30.0);
  KeyingTracker t;
  std::string printed;
  for (int i = 0; i < 2000; ++i) {
    t.mark(1 + std::round(mark_len(rng)));
    t.space(1 + std::round(space_len(rng)));
    printed += drain(t);
  }
  t.quiet(40000);
  printed += drain(t);
  EXPECT_EQ(printed, "");
  KeyingTracker quiet;
  quiet.quiet(40000);
  EXPECT_EQ(quiet.take(), 0);
}

TEST(KeyingTracker, ADitLostInAFadeIsReadBackOnlyWhereTheLineSaysSo) {
  // The third CQ's Q with its dit lost whole, as a detector gives it deep
  // in a fade: the gap left behind lasts a letter gap, so only the text
  // tells the Q from an M and a T. The line made from audio says how
  // strongly each mark came in and how high each gap rose.
  CwSignalParams p = condition("machine 25 wpm");
  p.text = "CQ CQ CQ DE QA1BC QA1BC K";
  Lengths l = lengths_of(cw_keying(p));
  const size_t lost = 22;
  l.spaces[lost - 1] += l.marks[lost] + l.spaces[lost];
  l.marks.erase(l.marks.begin() + static_cast<std::ptrdiff_t>(lost));
  l.spaces.erase(l.spaces.begin() + static_cast<std::ptrdiff_t>(lost));
  // The marks either side of the gap came in at `share` of the others, and
  // the gap rose to `peak` noise levels (the others to one).
  auto copy = [&](double share, double peak) {
    KeyingTracker t;
    std::string out;
    for (size_t i = 0; i < l.marks.size(); ++i) {
      t.mark(l.marks[i], i == lost - 1 || i == lost ? share : 1.0);
      const double gap = i < l.spaces.size() ? l.spaces[i] : 20000;
      for (double q = 1; q < gap; q += 7) t.quiet(q);
      if (i < l.spaces.size()) t.space(gap, i == lost - 1 ? peak : 1.0);
      else t.quiet(gap);
      out += drain(t);
    }
    return normalise_copy(out);
  };
  EXPECT_EQ(copy(0.3, 3.0), p.text) << "faded marks and a bump: the dit is read back";
  EXPECT_NE(copy(1.0, 3.0), p.text) << "steady marks: no fade, whatever the gap";
  EXPECT_NE(copy(0.3, 1.0), p.text) << "a fade, but nothing in the gap: no dit lost whole";
}

}  // namespace
