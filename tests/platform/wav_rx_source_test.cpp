// SPDX-License-Identifier: GPL-3.0-or-later
// A recording through the tone detector as a receive line: told that earlier
// times are done, it lets their edges go while every answer from then on stays
// as a line that keeps everything gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morse/keying_tracker.h"
#include "platform/audio_in/audio_rx_source.h"
#include "platform/serial/rx_sources.h"
#include "tests/support/keyed_tone.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = 1000 * kMs;
constexpr int kRate = 8000;
constexpr double kToneHz = 700;

std::vector<float> keyed_tone(const std::string& text, int wpm, int seconds, const std::map<size_t, double>& gains = {},
                              double noise = 0) {
  return ::keyed_tone(text, wpm, seconds, kRate, kToneHz, gains, noise);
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

// What a receiver reading the line learns at each edge: at each fall how
// strongly the mark came in, at each rise how high the gap rose.
struct EdgesTold {
  std::vector<double> mark_strengths, gap_peaks;  // gap_peaks[i] follows mark i
};
EdgesTold read_edges(const std::string& path, int seconds) {
  std::unique_ptr<RxSource> line;
  EXPECT_EQ(make_wav_rx_source(path, static_cast<int>(kToneHz), line), std::nullopt);
  EdgesTold told;
  if (!line) return told;
  bool level = false;
  for (int64_t t = 0; t < seconds * kS; t += kMs) {
    if (line->level_at(t) == level) continue;
    level = !level;
    if (level && !told.mark_strengths.empty()) told.gap_peaks.push_back(line->gap_peak(t).value_or(-1));
    if (!level) told.mark_strengths.push_back(line->mark_strength(t).value_or(-1));
  }
  return told;
}

TEST(WavRxSource, TellsHowStronglyEachMarkCameInAndHowHighEachGapRose) {
  // Steady keying in noise, but for one mark far under the rest (as deep in
  // a fade) and one dit too faint to open a mark (lost whole: its gap then
  // lasts a letter gap); and the same keying with that dit not sent at all.
  ScopedTempDir dir;
  const std::string text = "CQ CQ CQ DE QX3WQ QX3WQ K";
  const size_t weak = 12, faint = 22;  // the second Q's first dah, the third Q's dit
  const std::string faded = (dir.path() / "faded.wav").string(), unsent = (dir.path() / "unsent.wav").string();
  ASSERT_TRUE(write_sound(faded, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1,
                          keyed_tone(text, 25, 16, {{weak, 0.3}, {faint, 0.025}}, 0.1)));
  ASSERT_TRUE(write_sound(unsent, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1,
                          keyed_tone(text, 25, 16, {{weak, 0.3}, {faint, 0.0}}, 0.1)));
  const EdgesTold f = read_edges(faded, 16), u = read_edges(unsent, 16);
  size_t marks = 0;
  for (const LineEdge& e : morse_text_edges(text, 25, 0)) marks += e.level ? 1 : 0;
  ASSERT_EQ(f.mark_strengths.size(), marks - 1) << "every mark but the faint dit copied";
  for (size_t i = 0; i < f.mark_strengths.size(); ++i) {
    if (i == weak) EXPECT_LT(f.mark_strengths[i], KeyingTracker::kFadedShare) << "the weak mark";
    else EXPECT_GT(f.mark_strengths[i], KeyingTracker::kFadedShare) << "mark " << i;
  }
  ASSERT_EQ(u.gap_peaks.size(), f.gap_peaks.size());
  const size_t gap = faint - 1;  // the gap the faint dit lies in
  EXPECT_GE(f.gap_peaks[gap], KeyingTracker::kBumpNoise) << "the faint dit's gap";
  EXPECT_GT(f.gap_peaks[gap], u.gap_peaks[gap] + 1) << "over the same gap with nothing sent";
  // Gaps between letters and words hold noise alone: most of them peak
  // under the bump (gaps inside letters are too short to tell: 0).
  std::vector<double> noise;
  for (double p : u.gap_peaks)
    if (p > 0) noise.push_back(p);
  ASSERT_GE(noise.size(), 15u);
  std::sort(noise.begin(), noise.end());
  EXPECT_LT(noise[noise.size() / 2], KeyingTracker::kBumpNoise) << "the median gap of noise alone";
}

// The first transmission, held while its tone is found and gone through
// again, plays late (here by about three quarters of a second): a recording
// that ends just after its last mark falls has played that fall, on its
// line, by the length it tells, though the fall lies later than the file's
// end.
TEST(WavRxSource, HasPlayedItsLastEdgeByTheLengthItTells) {
  ScopedTempDir dir;
  const std::string text = "CQ DE QX3WQ QX3WQ K";
  int64_t last_fall = 0;
  for (const LineEdge& e : morse_text_edges(text, 25, kS / 5)) last_fall = e.level ? last_fall : e.at_ns;
  std::vector<float> tone = keyed_tone(text, 25, static_cast<int>(last_fall / kS) + 1, {}, 0.05);
  const int64_t file_ns = last_fall + 30 * kMs;  // far less than the line plays late
  tone.resize(static_cast<size_t>(file_ns * kRate / kS));
  const std::string path = (dir.path() / "cut.wav").string();
  ASSERT_TRUE(write_sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 1, tone));
  std::unique_ptr<RxSource> line;
  ASSERT_EQ(make_wav_rx_source(path, 0, line), std::nullopt);
  int64_t played = -1;
  while (const std::optional<int64_t> edge = line->next_edge_after(played)) played = *edge;
  EXPECT_FALSE(line->level_at(played)) << "the line ends quiet";
  ASSERT_GT(played, file_ns) << "the line plays late";
  const std::optional<int64_t> length = line->length_ns();
  ASSERT_TRUE(length.has_value());
  EXPECT_GE(*length, played);
}

}  // namespace
