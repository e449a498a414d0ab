// SPDX-License-Identifier: GPL-3.0-or-later
// What the keying tracker has learnt of a sender: its dit and dah marks and
// its three classes of space (inside a letter, between letters, between
// words), each a centre and a spread, learnt from the marks and gaps as they
// come.
//
// Each class is the mean (in the logarithm of the length) of its latest
// members, and a length is learnt in the class whose centre lies nearest in
// that logarithm, so every threshold lies at the geometric mean of two
// centres. Letter and word gaps are told apart over the latest gaps between
// characters: letters outnumber words, so the lowest third are letter gaps
// and only gaps well above them are words. They are learnt over a longer run
// than the rest, as ratios to the gap inside a letter: a sender's spacing
// changes more slowly than its speed, and a few word gaps are too few to
// place their class. A class with no recent member keeps its centre. A
// step in the sender's speed (SpeedStep: the latest marks all off their
// centres on one side, and the gaps inside letters between them moved as
// well) moves every class at once, and what was learnt before the step
// with it, rather than over the many marks a mean takes.
//
// The classes start either from a whole recording (prime) or from the marks
// and spaces held until the dit was found (lock); before either, nothing
// they say means anything.
//
// A value class: lengths in any one unit (the receiver's ticks), no clock, no
// allocation after construction (but in prime).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "morse/keying_search.h"
#include "morse/speed_step.h"

class KeyingClasses {
 public:
  static constexpr size_t kMarksKept = 16;
  static constexpr size_t kElementGapsKept = 16;
  static constexpr size_t kLetterGapsKept = 64;
  // Dit and dah centres lie at least this far apart (as a ratio) before the
  // marks count as Morse; hand keys and semi-automatic keys stay above it.
  static const double kMinWeight;
  // Standard keying's dah, and its gap between letters: three dits (as a
  // ratio).
  static const double kThreeDits;

  // Learns the classes from every mark and space of a whole recording at
  // once (spaces between marks, in order or not). Gives false, learning
  // nothing, when the marks show no Morse.
  bool prime(const std::vector<double>& marks, const std::vector<double>& spaces);
  // Whether the classes were learnt by prime (not found from held marks).
  bool primed() const { return primed_; }
  // Starts afresh from a dit and dah mark found (as logarithms) and the
  // spaces heard with them (sorted logarithms, n of them).
  void lock(double log_dit, double log_dah, const double* spaces, size_t n);

  // A mark that counts, as the logarithm of its length: learnt in its class,
  // and followed if the sender's speed has stepped.
  void learn_mark(double log_length);
  // Before a gap is learnt or read: the first gap between characters (none
  // learnt yet, nor the classes primed) is one between letters, however
  // long, and the letter and word centres start from it.
  void start_spacing(double length);
  // A gap between two marks that count: learnt as a gap inside a letter, or
  // between characters; a pause teaches nothing.
  void learn_gap(double length);

  // The centres, as logarithms of lengths.
  double log_dit() const { return dit_; }
  double log_dah() const { return dah_; }
  double log_element() const { return element_; }
  // The centre of the class (dit or dah) a mark of this log length is in.
  double mark_centre(double log_length) const { return log_length > (dit_ + dah_) / 2 ? dah_ : dit_; }
  // The centres as lengths.
  double dit_mark() const;
  double dah_mark() const;
  double element_gap() const;
  double letter_gap() const;
  double word_gap() const;
  // Where a mark stops being a dit, a gap stops being inside a letter, and
  // one between letters becomes one between words.
  double dah_threshold() const;
  double letter_threshold() const;
  double word_threshold() const;
  // The classes as the search weighs them: centres and spreads, as logarithms.
  KeyingSearch::Classes classes() const;
  double element_spread() const;
  // A mark far shorter than a dit is noise (it joins the space around it); a
  // mark far longer than any dah is no element (a carrier, a tuning tone).
  bool spike(double length) const;
  bool too_long(double length) const;
  // No gap between characters learnt yet, nor the centres primed: the first
  // such gap is taken as one between letters, and only a pause ends a word.
  bool first_gap() const;
  double pause() const;  // gaps longer end the word but teach nothing

 private:
  // The latest lengths of one kind, as logarithms.
  template <size_t N>
  struct Recent {
    std::array<double, N> log{};
    size_t count = 0, next = 0;
    void push(double v) {
      log[next] = v;
      next = (next + 1) % N;
      if (count < N) ++count;
    }
    void clear() { count = next = 0; }
  };

  // The element, letter and word centres from the sorted spaces heard with
  // the dit: gives the first of them past the letter threshold.
  const double* start_gaps(const double* spaces, size_t n);
  void learn_marks();
  void learn_element_gaps();
  void learn_letter_gaps();
  void follow_step();  // the sender's speed has stepped: every class moves with it

  bool primed_ = false;
  double dit_ = 0, dah_ = 0, element_ = 0, letter_ = 0, word_ = 0;
  Recent<kMarksKept> marks_;
  Recent<kElementGapsKept> element_gaps_;
  Recent<kLetterGapsKept> letter_gaps_;                    // over the gap inside a letter
  std::array<double, kLetterGapsKept> letter_elements_{};  // the gap inside a letter each was over
  SpeedStep step_;
  // Marks and gaps learnt so far, and the gaps learnt by each of the latest
  // marks (the one at marks_taken_ % SpeedStep::kMarks is the oldest).
  size_t marks_taken_ = 0, element_gaps_taken_ = 0, letter_gaps_taken_ = 0;
  std::array<size_t, SpeedStep::kMarks> element_gaps_at_mark_{}, letter_gaps_at_mark_{};
};
