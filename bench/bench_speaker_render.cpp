// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the speaker renders: 30 s of each kind of tone, and the worst
// sound-card buffer (a square with the most harmonics summed one by one, with
// the side tone), against the buffer's own duration.
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/pit/speaker_render.h"
#include "platform/pit/timer2.h"

namespace {

double render_seconds(double freq_hz, bool key, double audio_s, size_t chunk) {
  SpeakerRenderer r = make_speaker_renderer(48000, key ? 700 : 0);
  r.state = SpeakerState{true, freq_hz, key};
  std::vector<int16_t> buf(chunk);
  const auto frames = static_cast<size_t>(audio_s * 48000);
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t done = 0; done < frames; done += chunk) render_frames(r, buf.data(), chunk);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main() {
  struct Case {
    const char* name;
    uint16_t divisor;
    bool key;
  };
  const Case cases[] = {
      {"21 Hz calibration tone (PolyBLEP)", 56836, false},
      {"156 Hz, 64 harmonics summed (worst)", 7650, false},
      {"440 Hz square", 2712, false},
      {"30.6 kHz key-down pitch (silent)", 39, false},
      {"30.6 kHz + 700 Hz side tone", 39, true},
      {"156 Hz worst + side tone", 7650, true},
  };
  std::printf("%-40s %12s %14s\n", "30 s of audio", "render ms", "x real time");
  for (const Case& c : cases) {
    const double f = PIT_CLOCK / static_cast<double>(c.divisor);
    const double s = render_seconds(f, c.key, 30.0, 4096);
    std::printf("%-40s %12.1f %14.0f\n", c.name, s * 1e3, 30.0 / s);
  }
  // One 512-frame card buffer lasts 10.67 ms.
  const double s = render_seconds(PIT_CLOCK / 7650.0, true, 30.0, 512);
  const double per_buffer_us = s / (30.0 * 48000 / 512) * 1e6;
  std::printf("worst 512-frame buffer: %.1f us of its 10667 us (%.2f%%)\n", per_buffer_us, per_buffer_us / 10667 * 100);
  return 0;
}
