// SPDX-License-Identifier: GPL-3.0-or-later
// The receive line hears the speed the receiver copies whenever it changes,
// so a line made from audio keeps its detector matched to the sender.
#pragma once

#include <cstdint>

// What the receive line was last told.
struct RxSpeedTold {
  uint16_t rx_port = 0;  // 0: nothing told yet
  double dit_passes = 0;
  double follow_share = 0;  // how the receiver follows the sender (0: not told, keys to a set speed)
};

// Tells the line at rx_port the dit of the station its receiver copies, in
// passes, unless it was told that port and a dit within share of this one last.
void rx_speed_tell_dit(RxSpeedTold& told, uint16_t rx_port, double dit_passes, double share = 0);

// The line's detector follows the tracked speed once it moves by this share.
inline constexpr double RX_TRACKED_TOLD_SHARE = 0.05;
// The tracking receiver copies fists whose gaps and marks run well short of a
// dit: while the keying is off a grid of dits (hand keying), its line's
// detector runs a filter this much shorter than the sender's dit, so that it
// resolves them (at some cost near the noise); on machine keying, the whole dit.
// A poor fist's gap inside a letter runs down to half a dit: at 0.85 about
// one mark in 140 ran into the one before it at +10 dB, at 0.75 one in 700.
// Shorter costs elsewhere: at 0.7 a sender stepping from 18 to 28 wpm (the
// filter jumping the further as its keying leaves the grid) lost a word
// right after the step on some files, and at 0.6 machine keying near the
// noise, where a moment off the grid passes for hand keying, crossed 5% at
// -5 dB instead of -7.
inline constexpr double RX_TRACKED_DIT_SHARE = 0.75;

// While the tracking receiver does not know the sender yet, its line is told
// the dit of the fastest sender it copies (about 50 wpm, in receiver ticks):
// a detector matched to a slower one would run a fast sender's marks together.
inline constexpr double RX_TRACKED_SEEK_DIT_TICKS = 16;

// Tells the line at rx_port of a tracked sender whose dit lasts dit_ticks
// receiver ticks of rx_delay_count passes (0: not known yet: the dit of
// seek_ticks), once the dit to tell moved by RX_TRACKED_TOLD_SHARE since last
// told, and that its receiver follows the sender (with RX_TRACKED_DIT_SHARE
// once the sender is known).
void rx_speed_tell_tracked(RxSpeedTold& told, uint16_t rx_port, double dit_ticks, uint16_t rx_delay_count,
                           double seek_ticks = RX_TRACKED_SEEK_DIT_TICKS);

// A detector cannot show marks and gaps much shorter than its filter: a
// sender found with a dit under this share of the filter it sought with is
// the noise's chatter, not a station.
inline constexpr double RX_TRACKED_LEAST_DIT_OF_FILTER = 0.9;

// Whether the sender a tracker holds, with a dit of dit_ticks, was just found
// on a line made from audio while it was told to seek with the dit of
// seek_ticks (told as rx_speed_tell_tracked left it), and is the noise's.
bool rx_tracked_found_noise(const RxSpeedTold& told, double dit_ticks, double seek_ticks = RX_TRACKED_SEEK_DIT_TICKS);

// The same for the fixed receiver timing with unit ticks of rx_delay_count passes.
void rx_speed_tell(RxSpeedTold& told, uint16_t rx_port, uint16_t unit, uint16_t rx_delay_count);

// The speed in words per minute of a sender whose dit lasts dit_ticks receiver
// ticks of rx_delay_count passes, with delay_count passes a millisecond.
int rx_tracked_wpm(double dit_ticks, uint16_t rx_delay_count, uint16_t delay_count);
