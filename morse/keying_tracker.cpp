// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/keying_tracker.h"

#include <algorithm>
#include <cmath>

namespace {

// Once known: the share of recent marks close to their centre, followed with
// this weight for each new mark; below kLostFit the sender is lost (noise has
// taken over) and the dit is found afresh.
constexpr double kFitFollow = 0.15;
constexpr double kLostFit = 0.5;
// In a quiet line the search decides a gap this many word gaps long before
// it has ended (the character before it was given out a word gap after it).
constexpr double kDecidedWords = 1.5;
// In a quiet line the character ends (in the search) once its gap is this
// many spreads above the gap inside a letter, and past the letter threshold.
constexpr double kEndedSpreads = 4.0;

}  // namespace

void KeyingTracker::reset() { *this = KeyingTracker{}; }

double KeyingTracker::dit() const { return locked() ? (classes_.dit_mark() + classes_.element_gap()) / 2 : 0; }

bool KeyingTracker::prime(const std::vector<double>& marks, const std::vector<double>& spaces) {
  KeyingClasses primed;
  if (!primed.prime(marks, spaces)) return false;
  reset();
  // Decoding starts at the first marks that fit, and the elements just
  // before them that lead up to them from the last word gap: whatever came
  // before that (a detector finding its feet) is let go.
  classes_ = primed;
  return true;
}

void KeyingTracker::mark(double length, double strength) {
  if (!locked_) {
    held_.mark(length);
    const size_t from = classes_.primed()          ? held_.start_of_run(held_.fitting_run(classes_), classes_)
                        : held_.try_lock(classes_) ? 0
                                                   : held_.count();
    if (from < held_.count()) {
      // Decode what was held, from its first mark that counts.
      locked_ = true;
      const KeyingHold held = held_;
      held_.clear();
      for (size_t i = from; i < held.count(); ++i) held[i].mark ? mark(held[i].length) : space(held[i].length);
    }
    return;
  }
  clock_ += length;
  if (classes_.spike(length)) {
    since_mark_ += length;
    return;
  }
  KeyingSearch::Fade fade;
  fade.faded = std::min(strength_, strength) < kFadedShare;
  fade.bump = gap_peak_ >= kBumpNoise;
  fade.next_mark = length;
  strength_ = strength;
  if (after_mark_) take_gap(since_mark_, fade);
  since_mark_ = 0;
  gap_peak_ = 0;
  after_mark_ = true;
  take_mark(length);
}

void KeyingTracker::space(double length, double peak) {
  if (!locked_) {
    held_.space(length);
    return;
  }
  clock_ += length;
  since_mark_ += length;
  gap_peak_ = std::max(gap_peak_, peak);
}

void KeyingTracker::quiet(double length) {
  if (!locked_ || !after_mark_) return;
  const double gap = since_mark_ + length;
  // Surely no gap inside a letter (and at the latest, a word gap after the
  // character's end, when it must be shown): the character has ended.
  if (char_open_ && (gap > word_gap() || (gap > letter_threshold() &&
                                          gap > std::exp(classes_.log_element() + kEndedSpreads * element_spread())))) {
    search_.end_character(strength_ < kFadedShare);
    char_open_ = false;
  }
  if (!gap_taken_ && gap >= (classes_.first_gap() ? classes_.pause() : kDecidedWords * word_gap())) {
    // Longer than any but the longest word gaps: the search decides it now,
    // so that the blank shows while the line is still quiet.
    KeyingSearch::Fade fade;
    fade.faded = strength_ < kFadedShare;
    fade.bump = gap_peak_ >= kBumpNoise;
    search_.gap(gap, classes(), fade);
    search_.settle();
    gap_taken_ = true;
  }
  search_.commit(clock_ + length - word_gap());
  drain_search();
}

void KeyingTracker::marking(double length) {
  if (!locked_) return;
  // A character due a word gap after its end shows then, though the line is
  // marked by the next one.
  search_.commit(clock_ + length - word_gap());
  drain_search();
}

void KeyingTracker::drain_search() {
  // A lone dit between two blanks is what noise keys most: it waits for
  // what comes after it.
  while (const uint8_t b = search_.take()) {
    if (lone_dit_) {
      lone_dit_ = false;
      if (b == ' ') continue;
      put('E');
      word_ended_ = false;
    }
    if (b == ' ') {
      if (!word_ended_) put(' ');
      word_ended_ = true;
    } else if (b == 'E' && word_ended_) {
      lone_dit_ = true;
    } else {
      put(b);
      word_ended_ = false;
    }
  }
}

uint8_t KeyingTracker::take() {
  if (out_count_ == 0) return 0;
  const uint8_t b = out_[out_head_];
  out_head_ = (out_head_ + 1) % out_.size();
  --out_count_;
  return b;
}

void KeyingTracker::put(uint8_t byte) {
  if (out_count_ == out_.size()) take();  // a reader that never takes keeps the latest
  out_[(out_head_ + out_count_) % out_.size()] = byte;
  ++out_count_;
}

void KeyingTracker::take_mark(double length) {
  char_open_ = true;
  gap_taken_ = false;
  if (classes_.too_long(length)) {
    search_.spoil(clock_);
    return;
  }
  const double v = std::log(length);
  fit_ += kFitFollow * ((std::abs(v - classes_.mark_centre(v)) < KeyingHold::kClose ? 1.0 : 0.0) - fit_);
  if (fit_ < kLostFit) {
    // Chatter: nothing of it is printed, and the sender is found again. What
    // the search holds from before it is given out.
    search_.flush();
    drain_search();
    const auto out = out_;
    const size_t head = out_head_, count = out_count_;
    const bool word_ended = word_ended_;
    reset();
    out_ = out;
    out_head_ = head;
    out_count_ = count;
    word_ended_ = word_ended;
    return;
  }
  search_.mark(length, clock_, classes());
  classes_.learn_mark(v);
  search_.commit(clock_ - word_gap());
  drain_search();
}

void KeyingTracker::take_gap(double length, const KeyingSearch::Fade& fade) {
  classes_.start_spacing(length);
  if (!gap_taken_) search_.gap(length, classes(), fade);
  classes_.learn_gap(length);
}
