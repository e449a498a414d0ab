// SPDX-License-Identifier: GPL-3.0-or-later
// The PC speaker through timer channel 2 and the speaker gate (port 0x61,
// bits 0 and 1; see morse/pc_hardware.h).
#pragma once

#include <cstdint>

// Timer mode, the divisor for freq, gate on; the tone goes on sounding.
void speaker_on(uint16_t freq);
// Gate off; the timer is left as it is.
void speaker_off();
// Timer mode, the divisor for freq, gate on, ticks ticks of delay_count passes
// (the sender's countdown, so a calibration made with it holds for sending),
// then the gate byte back exactly as it was read: a speaker that was on stays
// on, at this tone's pitch.
void timed_tone(uint16_t freq, uint16_t ticks, uint16_t delay_count);
