// SPDX-License-Identifier: GPL-3.0-or-later
// The tracking receiver's reading of a whole recording: it is told nothing
// of the sender, so it goes through the recording first to learn the tone
// and the sender (the speed, the weight, the spaces), and then reads it again
// from the start with what it learnt.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/settings.h"

// Plays settings' receive line (a recording through the tone detector) on a
// machine of its own for every pass, the receiver reading rx_port with
// rx_delay_count passes a tick.
//
// A learning pass runs the detector with a seeking filter, the dit of a
// sender of some speed (kSeekDitTicks, the fastest first), and follows the
// sender it finds to the end. Another, slower filter is tried only while the
// best pass so far (app/learnt_pass.h) has not found a sender early
// (FOUND_EARLY_MS, or in its first quarter), held it to the end, and heard
// the line marked at least LEAST_MARKED_SHARE of the time after the finding.
// The tone the first pass found stands for the passes after it, unless
// settings name one.
//
// The last pass reads the whole recording with the receiver primed with the
// best pass's marks and spaces and hands take each character the receiver
// gives, in order (a blank at a word's end), then reads a few seconds more
// of the quiet line so that the last word ends. Gives nothing, or the
// machine's error (the recording could not be played) from the first pass
// that failed.
std::optional<std::string> decode_tracking(MachineSettings settings, uint16_t rx_port, uint16_t rx_delay_count,
                                           const std::function<void(uint16_t)>& take);
