// SPDX-License-Identifier: GPL-3.0-or-later
// What the keying tracker holds of a line until it knows the sender: the
// latest marks and spaces in order, and where among them the sending starts.
//
// The dit is found from them once the marks fall into two clusters at least
// twice apart (or, when every mark so far is alike, from the spaces between
// them), with most marks close to their centres and many spaces close to a
// dit: then the classes start from them (try_lock). With the classes primed
// from a whole recording instead, the sending starts at the first few marks
// that fit them, taken back over the elements just before them to the last
// gap longer than a word's (fitting_run, start_of_run).
//
// A value class: no clock, no allocation.
#pragma once

#include <array>
#include <cstddef>

#include "morse/keying_classes.h"

class KeyingHold {
 public:
  static constexpr size_t kKept = 96;  // marks and spaces held
  // A length lies close to a centre within this (as a ratio).
  static const double kClose;

  struct Held {
    double length;
    bool mark;
  };

  // The line was marked for length. When the hold is full, whatever came
  // first is let go; what is held stays in order.
  void mark(double length);
  // The line was clear for length: nothing before the first mark.
  void space(double length);
  void clear() { count_ = 0; }
  size_t count() const { return count_; }
  const Held& operator[](size_t i) const { return held_[i]; }

  // Whether the marks and spaces held show Morse; if so the classes start
  // from them (KeyingClasses::lock).
  bool try_lock(KeyingClasses& classes) const;
  // Where the latest few marks that fit the classes start, with every space
  // between them at least close to a gap inside a letter; count() if they
  // do not fit.
  size_t fitting_run(const KeyingClasses& classes) const;
  // Back from the marks at from to where the sending began: over the marks
  // before them that are elements at all (a hand's first dah may run short,
  // its first dit light), as far as the last gap longer than a word's.
  size_t start_of_run(size_t from, const KeyingClasses& classes) const;

 private:
  std::array<Held, kKept> held_{};
  size_t count_ = 0;
};
