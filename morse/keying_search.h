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

  // What a line made from audio tells of a gap: deep in a fade a mark's
  // edges sink under the threshold, so part of a dah, or a dit whole, may lie
  // in the gap. The default: a steady line, nothing lost.
  struct Fade {
    bool faded = false;    // a mark beside the gap came in far under the recent ones
    bool bump = false;     // and the gap's middle rose well over the noise
    double next_mark = 0;  // the length of the mark after the gap (0: not known)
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
  // In a fade it may also be read as a gap inside the letter that holds what
  // a faded dah beside it lacks (the dah before it, or the mark after it,
  // then a dah), and with a bump as a dit lost whole, inside the letter or
  // at either end of it.
  void gap(double length, const Classes& c, const Fade& fade);
  void gap(double length, const Classes& c) { gap(length, c, Fade{}); }
  // The gap just read is surely over (the line has been quiet far longer
  // than the word gaps): a blank it ended is given out in its turn, not
  // held for the next character.
  void settle();
  // The line has been clear since the last mark for so long that the
  // character has surely ended; whether a word has too is left to gap().
  // After a faded mark, a reading that keeps the character open stays, in
  // case gap() finds a fade's loss in the gap.
  void end_character(bool faded = false);

  // Gives out every character that ended at or before time up_to (its last
  // mark's end) from the best reading. A blank between words goes out with
  // the character after it (or once settled): whether a gap ended a word is
  // decided with what follows it in view, not a word gap after its start,
  // when the next character has not yet ended.
  void commit(double up_to) { give(up_to, false); }
  // Gives out everything the best reading has ended, a blank too.
  void flush() { give(1e300, true); }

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
  // A word is paid for as it grows: each character it gains pays what the
  // best word it can still become fits (traffic_word_outlook), so a run of
  // letters no word starts with pays at once, not once it has ended, after
  // the gap before it has been given out. But a word's first letter or two
  // start some word the text knows nearly always, so a reading that splits
  // a word the text lacks (a name, a place) into pieces would pay for the
  // pieces too late: every word gap costs this much more, as a log chance
  // (OAKDALE read as OAK DALE without it). -0.3 to -0.9 read a poor fist's
  // tuning files alike, -1.2 worse.
  static constexpr double kWordGap = -0.6;
  // What a fade's loss costs, as log chances, so that only a reading the
  // text and the codes prefer by that much takes it. A dit lost whole leaves
  // a gap exactly as long as a letter gap, so only the text tells them
  // apart: one chance in twenty (log 1/20 is -3.0); at -2 real letter gaps
  // were bridged (KIT read as KV). A dah's tail or head lost leaves the dah
  // short and the gap long, which lengths alone seldom fit: one chance in
  // seven (-1.95); -1 and -2 measured alike on files of their own, -3 mended
  // less.
  static constexpr double kLostDit = -3.0;
  static constexpr double kFadedEdge = -2.0;
  static constexpr size_t kBeam = 32;
  static constexpr size_t kPendingMax = 24;
  static constexpr size_t kWordKept = 12;

 private:
  struct Pending {
    uint8_t byte;
    double at;
    bool open;  // a blank waiting for the character after it
  };
  struct Reading {
    double score = 0;
    uint16_t code = 1;  // the open character's code index so far
    uint8_t elements = 0;
    bool spoilt = false;
    bool ended = false;              // the open character has ended; its gap is still open
    bool lost = false;               // a dit lost in the gap being timed is in the code already
    bool held = false;               // kept open: a faded dah's edge may lie in the gap being timed
    bool dah_next = false;           // the gap holds the next mark's head: it is a dah
    uint8_t before = 36, last = 36;  // the text model's context: the two latest symbols
    uint8_t pending_count = 0;
    std::array<Pending, kPendingMax> pending{};
    uint8_t word_length = 0;  // the word so far (its first kWordKept letters)
    std::array<uint8_t, kWordKept> word{};
    float word_outlook = 0;  // what the word so far has paid of its fit: the best any word it starts can have
    bool same_state(const Reading& o) const {
      return code == o.code && elements == o.elements && spoilt == o.spoilt && ended == o.ended && lost == o.lost &&
             held == o.held && dah_next == o.dah_next && before == o.before && last == o.last &&
             word_length == o.word_length && word == o.word;
    }
  };

  void close_character(Reading& r) const;
  static Reading with_lost_dit(const Reading& r);
  double outlook(const Reading& r) const;
  void push(Reading& r, uint8_t byte, double at) const;
  void give(double up_to, bool open_too);
  void keep_best();  // merges the children into the readings, the best kBeam of them
  void out(uint8_t byte);

  std::array<Reading, kBeam> readings_{};
  size_t count_ = 0;
  // Each reading has at most eight children at a gap: inside the letter, a
  // faded tail or head, a lost dit inside or at the letter's end or start,
  // between letters, between words.
  std::array<Reading, 8 * kBeam> children_{};
  size_t children_count_ = 0;
  double last_mark_end_ = 0;
  double last_mark_length_ = 0;
  bool ranked_ = false;  // readings_[0] leads the readings as they stand

  std::array<uint8_t, 64> out_{};
  size_t out_head_ = 0, out_count_ = 0;
};
