// SPDX-License-Identifier: GPL-3.0-or-later
// A tone keyed as a text, for the audio receive lines' tests: machine keying
// from 200 ms on, 4 ms rises and falls, some marks weaker than the rest (as
// deep in a fade) and noise if asked.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/serial/rx_sources.h"

// The text at wpm, at rate_hz, for seconds; mark i (from 0) at gains[i] of
// the others' level, if given, and noise of standard deviation noise added.
inline std::vector<float> keyed_tone(const std::string& text, int wpm, int seconds, int rate_hz, double tone_hz,
                                     const std::map<size_t, double>& gains = {}, double noise = 0) {
  constexpr int64_t kS = 1'000'000'000;
  const std::vector<LineEdge> edges = morse_text_edges(text, wpm, kS / 5);
  std::vector<float> out(static_cast<size_t>(seconds) * static_cast<size_t>(rate_hz));
  std::mt19937 rng(7);
  std::normal_distribution<double> gauss(0.0, noise > 0 ? noise : 1.0);
  const double ramp_s = 0.004;
  size_t next = 0, marks = 0;
  double envelope = 0, gain = 1;
  bool down = false;
  for (size_t i = 0; i < out.size(); ++i) {
    const int64_t t = static_cast<int64_t>(i) * kS / rate_hz;
    while (next < edges.size() && edges[next].at_ns <= t) {
      down = edges[next++].level;
      if (down) {
        const auto g = gains.find(marks++);
        gain = g != gains.end() ? g->second : 1.0;
      }
    }
    envelope = std::clamp(envelope + (down ? 1 : -1) / (ramp_s * rate_hz), 0.0, 1.0);
    const double tone =
        0.5 * gain * envelope * std::sin(2 * std::numbers::pi * tone_hz * static_cast<double>(i) / rate_hz);
    out[i] = static_cast<float>(tone + (noise > 0 ? gauss(rng) : 0.0));
  }
  return out;
}
