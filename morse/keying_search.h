// SPDX-License-Identifier: GPL-3.0-or-later
// Decides the classes of a run of marks and gaps together, not one by one:
// each mark a dit or a dah, each gap one inside a letter, between letters or
// between words. A hand fist's lengths overlap (a short letter gap is as long
// as a long gap inside a letter, a long one as a short word gap), so a
// length alone is often not enough; what the marks would spell is. Every
// reading is scored by how well its lengths fit their classes (centres and
// spreads as the tracker learnt them, in the logarithm of the length) and by
// how likely the characters it spells are as amateur traffic (a code the
// receiver's table has not is a missed letter gap more often than a
// character). The best few readings are kept (a beam), readings that reach
// the same state are merged, and a character is given out once it has ended
// a word space ago (or when asked), from the best reading; the readings that
// disagree with what was given out are dropped.
//
// A value class: lengths in any one unit, no clock, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class KeyingSearch {
 public:
  // The sender's classes: centres and spreads (standard deviations) of the
  // logarithm of each length.
  struct Classes {
    double dit = 0, dah = 0, element = 0, letter = 0, word = 0;
    double dit_spread = 0.1, dah_spread = 0.1, element_spread = 0.1, letter_spread = 0.1, word_spread = 0.1;
  };

  KeyingSearch();
  // Forgets every reading and everything not given out.
  void reset();

  // A mark of length, which ended at time end_at.
  void mark(double length, double end_at, const Classes& c);
  // A mark that is no element (far too long): the character it falls in is
  // dropped, however it is read.
  void spoil(double end_at);
  // The gap of length between the last mark and the next, which starts now.
  void gap(double length, const Classes& c);
  // The line has been clear since the last mark for so long that the
  // character has surely ended; whether a word has too is left to gap().
  void end_character();

  // Gives out every character that ended at or before time up_to (its last
  // mark's end; a blank between words counts as ending with the character
  // before it) from the best reading.
  void commit(double up_to);
  // Gives out everything the best reading has ended.
  void flush() { commit(1e300); }

  // The next byte given out, oldest first; 0 when none waits.
  uint8_t take();

  // The text model's weight against the lengths' fit, for each character
  // and for each whole word. The model is of traffic in general, not of any
  // one sender's, so it leans on the lengths more than on itself. (Learnt
  // from a corpus twice as large, its characters earn a little more weight
  // than the 0.5 they had: 0.6 read a poor fist's tuning files best, 0.7
  // no better.)
  static constexpr double kTextWeight = 0.6;
  static constexpr double kWordWeight = 0.8;
  static constexpr size_t kBeam = 32;
  static constexpr size_t kPendingMax = 24;
  static constexpr size_t kWordKept = 12;

 private:
  struct Pending {
    uint8_t byte;
    double at;
  };
  struct Reading {
    double score = 0;
    uint16_t code = 1;  // the open character's code index so far
    uint8_t elements = 0;
    bool spoilt = false;
    bool ended = false;              // the open character has ended; its gap is still open
    uint8_t before = 36, last = 36;  // the text model's context: the two latest symbols
    uint8_t pending_count = 0;
    std::array<Pending, kPendingMax> pending{};
    uint8_t word_length = 0;  // the word so far (its first kWordKept letters)
    std::array<uint8_t, kWordKept> word{};
    bool same_state(const Reading& o) const {
      return code == o.code && elements == o.elements && spoilt == o.spoilt && ended == o.ended && before == o.before &&
             last == o.last && word_length == o.word_length && word == o.word;
    }
  };

  void close_character(Reading& r) const;
  double outlook(const Reading& r) const;
  void push(Reading& r, uint8_t byte, double at) const;
  void keep_best();  // merges the children into the readings, the best kBeam of them
  void out(uint8_t byte);

  std::array<Reading, kBeam> readings_{};
  size_t count_ = 0;
  std::array<Reading, 3 * kBeam> children_{};
  size_t children_count_ = 0;
  double last_mark_end_ = 0;
  bool ranked_ = false;  // readings_[0] leads the readings as they stand

  std::array<uint8_t, 64> out_{};
  size_t out_head_ = 0, out_count_ = 0;
};
