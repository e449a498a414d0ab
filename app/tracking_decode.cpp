// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tracking_decode.h"

#include <array>
#include <cmath>
#include <utility>

#include "app/learnt_pass.h"
#include "app/rx_speed.h"
#include "morse/tracking_receiver.h"
#include "platform/pc.h"
#include "platform/rx_line.h"

namespace {

// The tracking receiver returns after this many ticks of a quiet line, and
// is called this many more times after the end (about three seconds).
constexpr uint16_t kTrackingCallTicks = 100;
constexpr int kTrackingEndCalls = 20;

// Before the sender is known, the detector runs the filter of the fastest
// sender it copies; on a weak signal that lets in so much noise that the
// sender is found late or not at all, and the filters of slower senders
// (about 30 and 18 wpm, in receiver ticks) are tried in turn.
constexpr std::array<double, 3> kSeekDitTicks = {RX_TRACKED_SEEK_DIT_TICKS, 27, 45};

// The tracking receiver once through the recording, the detector seeking
// with the dit of seek_ticks. A sender found with a dit the seeking filter
// cannot show is the noise's: it is let go, and the seeking goes on.
std::optional<std::string> learn_sender(const MachineSettings& settings, uint16_t rx_port, uint16_t rx_delay_count,
                                        double seek_ticks, Learnt& learnt) {
  return run_on_machine(settings, [&] {
    TrackingReceiver rx;
    RxSpeedTold told;
    const uint32_t start_ms = clock_ms();
    while (!rx_line_played_out()) {
      rx_speed_tell_tracked(told, rx_port, rx.tracker.dit(), rx_delay_count, seek_ticks);
      receive_tracking_char(rx, rx_port, rx_delay_count, kTrackingCallTicks);
      if (rx_tracked_found_noise(told, rx.tracker.dit(), seek_ticks)) {
        rx.tracker.reset();
        continue;
      }
      if (rx.tracker.locked() && !rx.heard_marks) {
        // What the line gives once its detector follows the sender.
        rx.heard_marks = &learnt.marks;
        rx.heard_spaces = &learnt.spaces;
        learnt.found_ms = clock_ms() - start_ms;
      }
    }
    learnt.length_ms = clock_ms() - start_ms;
    learnt.held = rx.tracker.locked();
    if (const auto status = rx_line_audio_status()) learnt.tone_hz = status->tone_hz;
  });
}

}  // namespace

// The tracking receiver on the recording: through it to learn the tone and
// the sender from all of it (more than once on a weak signal), then again
// from the start with both known.
std::optional<std::string> decode_tracking(MachineSettings settings, uint16_t rx_port, uint16_t rx_delay_count,
                                           const std::function<void(uint16_t)>& take) {
  Learnt best;
  for (const double seek_ticks : kSeekDitTicks) {
    Learnt learnt;
    if (auto error = learn_sender(settings, rx_port, rx_delay_count, seek_ticks, learnt)) return error;
    // The tone found the first time through stands for the passes after it.
    if (settings.rx.tone_hz == 0 && learnt.tone_hz)
      settings.rx.tone_hz = static_cast<int>(std::lround(*learnt.tone_hz));
    if (seek_ticks == kSeekDitTicks.front() || learnt.better_than(best)) best = std::move(learnt);
    if (best.ends_search()) break;
  }
  return run_on_machine(settings, [&] {
    TrackingReceiver rx;
    RxSpeedTold told;
    rx.tracker.prime(best.marks, best.spaces);
    auto call = [&] {
      rx_speed_tell_tracked(told, rx_port, rx.tracker.dit(), rx_delay_count);
      const uint16_t c = receive_tracking_char(rx, rx_port, rx_delay_count, kTrackingCallTicks);
      if (c != 0) take(c);
    };
    while (!rx_line_played_out()) call();
    // The line stays low after the end: long enough for the last word to end.
    for (int i = 0; i < kTrackingEndCalls; ++i) call();
  });
}
