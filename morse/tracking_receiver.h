// SPDX-License-Identifier: GPL-3.0-or-later
// The tracking receiver: reads the receive line where the fixed receiver does
// (bit 7 of a modem-status register, sampled once per tick of rx_delay_count
// passes) and hands the length of every mark and space to a KeyingTracker,
// which learns the sender's speed, weight and spacing from them.
#pragma once

#include <cstdint>
#include <vector>

#include "morse/keying_tracker.h"

struct TrackingReceiver {
  KeyingTracker tracker;
  bool started = false;
  bool level = false;      // the line at the latest sample
  uint32_t run_ticks = 0;  // samples at that level so far
  // When set, every whole mark and space heard is kept here too (in ticks),
  // for learning a whole recording before decoding it.
  std::vector<double>* heard_marks = nullptr;
  std::vector<double>* heard_spaces = nullptr;
};

// Marks this short (in receiver ticks) are noise until the dit is known.
constexpr double TRACKING_SHORTEST_MARK_TICKS = 2;
// A mark this long (about three seconds at the usual tick, the dah of a
// sender under 2 wpm) is no element: a carrier, a tuning tone, a line stuck
// marked. Until the dit is known, what was heard before it is let go.
constexpr double TRACKING_LONGEST_MARK_TICKS = 2000;

// Samples rx_port once per tick of rx_delay_count passes until the tracker has
// a byte to give or max_ticks ticks have passed, and gives the byte: a
// character, " " once after a word, 0 when none came (an idle line gives
// nothing at all). The first call samples once before its first tick.
uint16_t receive_tracking_char(TrackingReceiver& rx, uint16_t rx_port, uint16_t rx_delay_count, uint16_t max_ticks);
