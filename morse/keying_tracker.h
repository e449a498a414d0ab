// SPDX-License-Identifier: GPL-3.0-or-later
// The tracking receiver's learning core: fed the lengths of a receive line's
// marks and spaces, it learns the sender's dit, its weight (dah to dit) and
// its three classes of space (inside a letter, between letters, between
// words) each on its own, follows them as the sender changes, and gives the
// characters the marks spell. Hand keying, semi-automatic keys and Farnsworth
// spacing are its normal work.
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
// What is printed is not decided length by length: the classes' centres and
// spreads go to a KeyingSearch, which reads a run of marks and gaps together
// with what they would spell, and gives each character out once it has
// ended a word gap ago.
//
// Until it knows the dit it holds what it has heard and prints nothing; the
// dit is known once the marks fall into two clusters at least twice apart
// (or, when every mark so far is alike, from the spaces between them). Then
// what was held is decoded from the start. Marks far shorter than a dit are
// noise: they join the space around them. A mark far longer than any dah is
// no element; the character it falls in is dropped. A lone dit with a word gap
// on either side is noise too (an "E" word is rare; a click is not).
//
// A value class: lengths in any one unit (the receiver's ticks), no clock, no
// allocation after construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morse/keying_search.h"
#include "morse/speed_step.h"

class KeyingTracker {
 public:
  // Forgets the sender: the dit is found again from the next marks.
  void reset();

  // Learns the sender from every mark and space of a whole recording at once
  // (spaces between marks, in order or not), so that decoding can start
  // with the speed known: at the first few marks that fit it, taken back
  // over the elements just before them to the last gap longer than a
  // word's. Gives false, learning nothing, when the marks show no Morse.
  bool prime(const std::vector<double>& marks, const std::vector<double>& spaces);

  // The line was marked for length, and has just fallen. strength: on a
  // line made from audio, how strongly the mark came in (its peak against
  // the highest of the last few words; 1, the default, as strong as any).
  void mark(double length, double strength = 1);
  // The line was clear for length, and has just risen. peak: on a line made
  // from audio, the highest the space rose away from the marks either side,
  // in noise levels (0, the default: not known).
  void space(double length, double peak = 0);
  // The line has been clear for length since it last fell (and still is):
  // ends the character, and then the word, once the gap is long enough.
  void quiet(double length);
  // The line has been marked for length since it last rose (and still is):
  // gives out what is due by now.
  void marking(double length);

  // The next byte decoded, oldest first: a character of the receiver's table,
  // "-" for a code it has not, " " for a gap between words; 0 when none waits.
  uint8_t take();

  // Whether the dit is known.
  bool locked() const { return locked_ || primed_; }
  // One dit of the sender's: the mean of its dit mark and its space inside a
  // letter. 0 while not locked.
  double dit() const;
  // The centres of the classes (valid while locked).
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

  // Deep in a fade a mark's edges sink under the threshold, and a dit may be
  // lost whole. A gap beside a mark under this share of the last few words'
  // highest (where the detector too says the signal is fading) may hold part
  // of a dah, and one whose middle rose kBumpNoise noise levels, a dit: the
  // search weighs those readings too (KeyingSearch::Fade).
  static constexpr double kFadedShare = 0.7;
  static constexpr double kBumpNoise = 2.4;
  static constexpr size_t kMarksKept = 16;
  static constexpr size_t kElementGapsKept = 16;
  static constexpr size_t kLetterGapsKept = 64;
  static constexpr size_t kHeldKept = 96;  // marks and spaces held before the dit is known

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
  struct Held {
    double length;
    bool mark;
  };

  void lock(double log_dit, double log_dah);
  void take_mark(double length);
  void take_gap(double length, const KeyingSearch::Fade& fade);
  void put(uint8_t byte);
  void drain_search();
  void learn_marks();
  void learn_element_gaps();
  void learn_letter_gaps();
  void follow_step();  // the sender's speed has stepped: every class moves with it
  bool try_lock();
  size_t fitting_run() const;
  size_t start_of_run(size_t from) const;
  // No gap between characters learnt yet, nor the centres primed: the first
  // such gap is taken as one between letters, and only a pause ends a word.
  bool first_gap() const;
  double pause() const;  // gaps longer end the word but teach nothing

  bool locked_ = false;
  bool primed_ = false;  // the centres are known: waiting for marks that fit them
  // Class centres, as logarithms of lengths.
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

  std::array<Held, kHeldKept> held_{};
  size_t held_count_ = 0;

  KeyingSearch search_;
  double clock_ = 0;         // every length fed since the dit was known, summed
  double since_mark_ = 0;    // clear (and noise) since the last mark that counted
  bool after_mark_ = false;  // a mark has counted since the start
  bool char_open_ = false;   // the search has not been told the character ended
  bool gap_taken_ = false;   // the search has had the gap being timed
  double fit_ = 1;           // share of recent marks close to their centre
  double strength_ = 1;      // how strongly the latest mark that counted came in
  double gap_peak_ = 0;      // the highest the line rose since it, in noise levels
  bool lone_dit_ = false;    // an "E" after a blank, printed only if no blank follows
  bool word_ended_ = true;   // nothing printed since the last blank (or the start)

  std::array<uint8_t, 64> out_{};
  size_t out_head_ = 0, out_count_ = 0;
};
