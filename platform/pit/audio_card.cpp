// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker on the sound card: a thread of its own renders each buffer from
// the stream of timestamped changes and hands it to the sound library, which
// blocks until the card has room. The port writes only put a change in a
// ring (no lock, no allocation), so nothing of the sound waits on the key.
//
// On the real clock each buffer covers the interface time that lies a fixed
// delay behind now, so a change lands in the buffer at its own time (edges
// keep their spacing); a buffer that drifts too far from that is resynchronised.
// On the virtual clock interface time has nothing to do with the card's, so a
// buffer simply plays the latest state.
//
// No sound card, a driver that fails, a device that goes away: silence, and
// nothing printed.
#include <portaudio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/pit/audio_out.h"
#include "platform/pit/change_ring.h"
#include "platform/sound/sound_system.h"
#include "platform/sound/sound_thread.h"

namespace {

constexpr unsigned long kBufferFrames = 512;
constexpr double kDelayNs = 25e6;   // interface time is played this far behind now
constexpr double kResyncNs = 60e6;  // drift beyond this starts a new schedule

struct Change {
  int64_t at_ns;
  SpeakerState state;
};

struct SoundCardOut final : AudioOut {
  const Clock& clock;
  SoundSession session;
  PaStream* stream = nullptr;
  ChangeRing<Change, 8192> changes;  // port writes -> the card's thread
  std::atomic<int64_t> frames_played{0};
  std::atomic<bool> fading{false};  // finish() asked for the fade-out
  std::atomic<bool> quiet{false};   // the fade-out has reached silence
  std::optional<SoundThread> thread;

  // The card's thread's own.
  SpeakerRenderer renderer;
  double play_ns = 0.0;  // interface time of the next frame
  bool started = false;
  std::array<int16_t, kBufferFrames> buffer{};

  explicit SoundCardOut(const Clock& c) : clock(c) {}

  void fill(int16_t* out, size_t frames) {
    const double frame_ns = 1e9 / renderer.sample_rate;
    if (fading) {
      while (auto c = changes.front()) {
        renderer.state = c->state;
        changes.pop();
      }
      render_fade_out(renderer);
      render_frames(renderer, out, frames);
      quiet = render_quiet(renderer);
      return;
    }
    if (clock.kind() != ClockKind::real) {
      while (auto c = changes.front()) {
        renderer.state = c->state;
        changes.pop();
      }
      render_frames(renderer, out, frames);
      return;
    }
    const double target = static_cast<double>(clock.now_ns()) - kDelayNs;
    if (!started || std::abs(play_ns - target) > kResyncNs) play_ns = target;
    started = true;
    size_t done = 0;
    while (done < frames) {
      // Apply what is due at this frame, then render up to the next change.
      std::optional<Change> next;
      while ((next = changes.front()) && static_cast<double>(next->at_ns) <= play_ns) {
        renderer.state = next->state;
        changes.pop();
      }
      size_t n = frames - done;
      if (next) {
        const double until = std::ceil((static_cast<double>(next->at_ns) - play_ns) / frame_ns);
        n = std::min(n, static_cast<size_t>(std::max(1.0, until)));
      }
      render_frames(renderer, out + done, n);
      done += n;
      play_ns += static_cast<double>(n) * frame_ns;
    }
  }

  // One buffer rendered and handed to the card; false once the device failed.
  bool step(SoundThread& t) {
    fill(buffer.data(), buffer.size());
    PaError e;
    {
      SoundThread::LibraryCall call(t);
      e = Pa_WriteStream(stream, buffer.data(), kBufferFrames);
    }
    if (e != paNoError && e != paOutputUnderflowed) return false;
    frames_played += static_cast<int64_t>(kBufferFrames);
    return true;
  }

  int64_t frames_out() override { return frames_played; }

  void change(int64_t at_ns, const SpeakerState& state) override { changes.push(Change{at_ns, state}); }

  void finish(int64_t) override {
    if (!stream) return;
    // Fade out whatever still sounds, so closing the device does not click.
    fading = true;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (!quiet && !thread->gone() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!thread->gone()) {
      // The quiet buffers reach the card before it closes.
      const PaStreamInfo* info = Pa_GetStreamInfo(stream);
      const double latency_s = info ? info->outputLatency : 0.0;
      std::this_thread::sleep_for(
          std::chrono::duration<double>(latency_s + 2.0 * static_cast<double>(kBufferFrames) / renderer.sample_rate));
    }
    thread->stop();
    if (thread->cancelled()) {
      sound_stream_abandoned();
    } else {
      QuietStderr quiet_close;
      Pa_AbortStream(stream);
      Pa_CloseStream(stream);
    }
    stream = nullptr;
  }

  ~SoundCardOut() override { finish(0); }
};

}  // namespace

std::optional<std::string> make_sound_card_out(const Clock& clock, int sidetone_hz, const std::string& device,
                                               std::unique_ptr<AudioOut>& made) {
  auto out = std::make_unique<SoundCardOut>(clock);
  if (!out->session.failure().empty()) return "the sound system cannot start: " + out->session.failure();
  int dev = 0;
  if (auto e = find_sound_device(device, SoundDirection::output, dev)) return e;
  const double rate = sound_device_rate(dev, SoundDirection::output, AUDIO_SAMPLE_RATE);
  if (auto e = start_mono_stream(dev, SoundDirection::output, paInt16, rate, kBufferFrames, out->stream)) {
    return "cannot open the output device: " + *e;
  }
  out->renderer = make_speaker_renderer(static_cast<int>(std::lround(rate)), sidetone_hz);
  SoundCardOut* self = out.get();
  out->thread.emplace([self](SoundThread& t) { return self->step(t); }, nullptr);
  made = std::move(out);
  return std::nullopt;
}
