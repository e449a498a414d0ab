// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pit/timer2.h"

namespace {
constexpr uint8_t kAccessLatch = 0;
constexpr uint8_t kAccessLow = 1;
constexpr uint8_t kAccessHigh = 2;
}  // namespace

void timer2_write_command(Timer2& t, uint8_t value) {
  // Recorded before the channel check, so commands for other channels show here too.
  t.last_command = value;
  if (TimerCommand::Channel::get(value) != 2) return;  // channels 0 and 1 and read-back: not modelled
  const uint8_t access = TimerCommand::Access::get(value);
  if (access == kAccessLatch) {
    // A counter-latch command leaves the mode alone; reads start again at the low byte.
    t.read_high_next = false;
    return;
  }
  t.access = access;
  t.mode = TimerCommand::Mode::get(value);
  // A new command abandons a half-written divisor, but the loaded one stays in force until the
  // next load.
  t.high_byte_next = false;
  t.read_high_next = false;
}

bool timer2_write_data(Timer2& t, uint8_t value) {
  switch (t.access) {
    case kAccessLow: t.divisor = TimerCount::Low::of(value); break;
    case kAccessHigh: t.divisor = TimerCount::High::of(value); break;
    default:
      if (!t.high_byte_next) {
        // The low byte waits apart, so the frequency never reflects half a divisor. For 56836
        // (0xDE04), 0x04 is held here and 0xDE then completes the load.
        t.low_pending = value;
        t.high_byte_next = true;
        return false;
      }
      t.divisor = TimerCount::Low::set(TimerCount::High::of(value), t.low_pending);
      t.high_byte_next = false;
      break;
  }
  t.loaded = true;
  return true;
}

uint8_t timer2_read_data(Timer2& t) {
  switch (t.access) {
    case kAccessLow: return static_cast<uint8_t>(TimerCount::Low::get(t.divisor));
    case kAccessHigh: return static_cast<uint8_t>(TimerCount::High::get(t.divisor));
    default: {
      // Reads alternate on their own flip-flop, so they do not disturb a write in progress.
      const bool high = t.read_high_next;
      t.read_high_next = !high;
      return static_cast<uint8_t>(high ? TimerCount::High::get(t.divisor) : TimerCount::Low::get(t.divisor));
    }
  }
}

double timer2_frequency_hz(const Timer2& t) {
  // A 16-bit zero stands for the longest count, about 18.2 Hz, and must be replaced before the
  // division.
  const double divisor = t.divisor == 0 ? 65536.0 : t.divisor;
  return PIT_CLOCK / divisor;
}

bool timer2_speaker_sounding(const Timer2& t) {
  const bool gates = SpeakerControl::Gates::get(t.port61) == SpeakerControl::Gates::max;
  // The mask drops the top mode bit, so binary 011 and 111 both match.
  const bool square = (t.mode & 3) == 3;  // modes 3 and 7
  return gates && t.loaded && square;
}
