// SPDX-License-Identifier: GPL-3.0-or-later
// A recording through the tone detector as a receive line: told that earlier
// times are done, it lets their edges go while every answer from then on stays
// as a line that keeps everything gives it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_in/audio_rx_source.h"
#include "platform/serial/rx_sources.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = 1000 * kMs;
constexpr int kRate = 8000;
constexpr double kToneHz = 700;

// A tone keyed as the text at wpm, with 4 ms rises and falls, for seconds.
std::vector<float> keyed_tone(const std::string& text, int wpm, int seconds) {
  const std::vector<LineEdge> edges = morse_text_edges(text, wpm, 200 * kMs);
  std::vector<float> out(static_cast<size_t>(seconds * kRate));
  const double ramp_s = 0.004;
  size_t next = 0;
  double envelope = 0;
  bool down = false;
  for (size_t i = 0; i < out.size(); ++i) {
    const int64_t t = static_cast<int64_t>(i) * kS / kRate;
    while (next < edges.size() && edges[next].at_ns <= t) down = edges[next++].level;
    envelope = std::clamp(envelope + (down ? 1 : -1) / (ramp_s * kRate), 0.0, 1.0);
    out[i] =
        static_cast<float>(0.5 * envelope * std::sin(2 * std::numbers::pi * kToneHz * static_cast<double>(i) / kRate));
  }
  return out;
}

TEST(WavRxSource, ForgettingKeepsEveryAnswerFromTheHorizonOn) {
  ScopedTempDir dir;
  const std::string path = (dir.path() / "keyed.wav").string();
  std::string text;
  for (int i = 0; i < 12; ++i) text += "CQ CQ DE QX3WQ K ";
  ASSERT_TRUE(write_sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, keyed_tone(text, 25, 60)));
  std::unique_ptr<RxSource> keeps_all, forgets;
  ASSERT_EQ(make_wav_rx_source(path, static_cast<int>(kToneHz), keeps_all), std::nullopt);
  ASSERT_EQ(make_wav_rx_source(path, static_cast<int>(kToneHz), forgets), std::nullopt);
  ASSERT_TRUE(keeps_all && forgets);

  size_t most_held = 0;
  size_t differences = 0;
  for (int64_t t = 0; t < 60 * kS; t += 7 * kMs) {
    if (forgets->level_at(t) != keeps_all->level_at(t)) ++differences;
    if (t % (49 * kMs) == 0 && forgets->next_edge_after(t) != keeps_all->next_edge_after(t)) ++differences;
    forgets->forget_before(t - 3 * kS);
    most_held = std::max(most_held, forgets->edges_held());
  }
  EXPECT_EQ(differences, 0u);
  EXPECT_GT(keeps_all->edges_held(), 500u) << "the detector keyed the line";
  EXPECT_LT(most_held, 200u) << "what is held follows the horizon";
  // A question from before the horizon still learns that the line changed since.
  const std::optional<int64_t> edge = forgets->next_edge_after(1 * kS);
  ASSERT_TRUE(edge.has_value());
  EXPECT_GT(*edge, 1 * kS);
}

}  // namespace
