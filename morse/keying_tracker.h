// SPDX-License-Identifier: GPL-3.0-or-later
// The tracking receiver's learning core: fed the lengths of a receive line's
// marks and spaces, it learns the sender's dit, its weight (dah to dit) and
// its three classes of space (inside a letter, between letters, between
// words) each on its own, follows them as the sender changes, and gives the
// characters the marks spell. Hand keying, semi-automatic keys and Farnsworth
// spacing are its normal work.
//
// What it has learnt of the sender is a KeyingClasses: a centre and a
// spread for each class, following the sender as it changes, and a step in
// its speed at once.
//
// What is printed is not decided length by length: the classes' centres and
// spreads go to a KeyingSearch, which reads a run of marks and gaps together
// with what they would spell, and gives each character out once it has
// ended a word gap ago.
//
// Until it knows the dit it holds what it has heard (KeyingHold) and prints
// nothing; the dit is known once the marks fall into two clusters at least
// twice apart (or, when every mark so far is alike, from the spaces between
// them). Then what was held is decoded from the start. Marks far shorter
// than a dit are noise: they join the space around them. A mark far longer
// than any dah is no element; the character it falls in is dropped. A lone
// dit with a word gap on either side is noise too (an "E" word is rare; a
// click is not).
//
// A value class: lengths in any one unit (the receiver's ticks), no clock, no
// allocation after construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morse/keying_classes.h"
#include "morse/keying_hold.h"
#include "morse/keying_search.h"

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
  bool locked() const { return locked_ || classes_.primed(); }
  // One dit of the sender's: the mean of its dit mark and its space inside a
  // letter. 0 while not locked.
  double dit() const;
  // The centres of the classes (valid while locked).
  double dit_mark() const { return classes_.dit_mark(); }
  double dah_mark() const { return classes_.dah_mark(); }
  double element_gap() const { return classes_.element_gap(); }
  double letter_gap() const { return classes_.letter_gap(); }
  double word_gap() const { return classes_.word_gap(); }
  // Where a mark stops being a dit, a gap stops being inside a letter, and
  // one between letters becomes one between words.
  double dah_threshold() const { return classes_.dah_threshold(); }
  double letter_threshold() const { return classes_.letter_threshold(); }
  double word_threshold() const { return classes_.word_threshold(); }
  // The classes as the search weighs them: centres and spreads, as logarithms.
  KeyingSearch::Classes classes() const { return classes_.classes(); }
  double element_spread() const { return classes_.element_spread(); }

  // Deep in a fade a mark's edges sink under the threshold, and a dit may be
  // lost whole. A gap beside a mark under this share of the last few words'
  // highest (where the detector too says the signal is fading) may hold part
  // of a dah, and one whose middle rose kBumpNoise noise levels, a dit: the
  // search weighs those readings too (KeyingSearch::Fade).
  static constexpr double kFadedShare = 0.7;
  static constexpr double kBumpNoise = 2.4;

 private:
  void take_mark(double length);
  void take_gap(double length, const KeyingSearch::Fade& fade);
  void put(uint8_t byte);
  void drain_search();

  bool locked_ = false;
  KeyingClasses classes_;
  KeyingHold held_;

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
