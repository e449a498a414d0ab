// SPDX-License-Identifier: GPL-3.0-or-later
// The capture line from a sound device of the private ALSA configuration, on
// the real clock: a tone keys it, and a device that goes away while the tone
// sounds leaves the line quiet (the sound library would otherwise spin on
// the device and the line stay keyed).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "morse/keying_tracker.h"
#include "platform/audio_in/audio_rx_source.h"
#include "platform/clock/clock.h"
#include "platform/serial/rx_sources.h"
#include "platform/sound/sound_system.h"
#include "tests/support/keyed_tone.h"
#include "tests/support/private_alsa.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Raw 16-bit mono: a little noise, and from quiet_s on a steady tone as well.
void write_tone(const std::string& path, int rate, double hz, double quiet_s, double seconds) {
  std::ofstream out(path, std::ios::binary);
  const auto n = static_cast<size_t>(seconds * rate);
  uint32_t noise = 1;
  for (size_t i = 0; i < n; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / rate;
    double v = 300.0 * (static_cast<double>(noise >> 16) / 32768.0 - 1.0);
    if (t >= quiet_s) v += 12000.0 * std::sin(2.0 * std::numbers::pi * hz * t);
    const auto s16 = static_cast<int16_t>(std::lround(v));
    out.write(reinterpret_cast<const char*>(&s16), sizeof s16);
  }
}

// Waits up to limit for the line, read at its current time, to show level.
bool line_shows(RxSource& line, const Clock& clock, int64_t start_ns, bool level, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (line.level_at(clock.now_ns() - start_ns) == level) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Runs scenario in a child process, which ends saying what it came to, and
// expects it to come to outcome. (The stream left behind keeps the sound
// system from stopping for the rest of that process.)
template <class Scenario>
void expect_in_child(const Scenario& scenario, const std::string& outcome) {
  EXPECT_EXIT(
      {
        const std::string said = scenario();
        std::fprintf(stderr, "%s\n", said.c_str());
        std::_Exit(said == outcome ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), outcome);
}

TEST(Capture, ADeviceThatGoesAwayLeavesTheLineQuiet) {
  ScopedTempDir dir;
  const std::string tone = (dir.path() / "tone.raw").string();
  // Quiet for 2 s, then a tone longer than the test: only the device's going ends it.
  write_tone(tone, 48000, 700, 2.0, 30);
  const std::string config =
      write_private_alsa(dir.path(), {PacedDevice("wq_radio").captures(tone).only("capture").gone_after_ms(4000)});
  auto scenario = [&]() -> std::string {
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    QuietStderr quiet;  // the library's spin on the lost device prints a line a turn
    Clock clock(ClockKind::real, 1000.0);
    std::unique_ptr<RxSource> line;
    if (auto e = make_capture_rx_source("wq_radio", 700, clock, line)) return "cannot open: " + *e;
    const int64_t start = clock.now_ns();
    // Past the quiet start, while the tone sounds and the device is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(2800));
    if (!line_shows(*line, clock, start, true, std::chrono::seconds(10)))
      return std::string("the tone never keyed the line");
    if (!line_shows(*line, clock, start, false, std::chrono::seconds(15))) return std::string("the line stayed keyed");
    line.reset();  // the source closes
    return std::string("quiet");
  };
  expect_in_child(scenario, "quiet");
}

// A keyed tone with one weak mark (as deep in a fade) through a capture
// device of the private configuration: at each of the line's falls, the
// strength a receiver reads at the fall, and the one it reads the moment
// before (the line still marked); -1 where none is told.
struct Fall {
  double at, before;
};
class KeyedCapture {
 public:
  static constexpr size_t kWeak = 5;  // the Q's second dah

  KeyedCapture() {
    int64_t keyed_ns = 0;
    for (const LineEdge& e : morse_text_edges(kText, 25, 0, &keyed_ns)) marks_ += e.level ? 1 : 0;
    seconds_ = static_cast<int>(keyed_ns / 1'000'000'000) + 2;  // the 200 ms lead, and a quiet end
    const std::string keyed = (dir_.path() / "keyed.raw").string();
    written_ = write_sound(keyed, SF_FORMAT_RAW | SF_FORMAT_PCM_16, 48000, 1,
                           keyed_tone(kText, 25, seconds_, 48000, 700, {{kWeak, 0.3}}, 0.01));
    config_ = write_private_alsa(dir_.path(), {PacedDevice("wq_radio").captures(keyed).only("capture")});
  }
  bool written() const { return written_; }

  // In the child: plays the whole keying through the line, and gives what
  // went wrong, or nothing with every mark's fall in falls.
  std::string play(std::vector<Fall>& falls) const {
    setenv("ALSA_CONFIG_PATH", config_.c_str(), 1);
    Clock clock(ClockKind::real, 1000.0);
    std::unique_ptr<RxSource> line;
    if (auto e = make_capture_rx_source("wq_radio", 700, clock, line)) return "cannot open: " + *e;
    line->receiver_dit(48'000'000);
    const int64_t start = clock.now_ns();
    line->level_at(0);  // the line's time starts here
    // Over all the line has played so far.
    auto read = [&] {
      falls.clear();
      bool level = false;
      for (int64_t t = 0; t < clock.now_ns() - start; t += 1'000'000) {
        if (line->level_at(t) == level) continue;
        level = !level;
        if (!level)
          falls.push_back({line->mark_strength(t).value_or(-1), line->mark_strength(t - 1'000'000).value_or(-1)});
      }
    };
    // The whole keying played, and the detector's lag and first-letter hold
    // after it (a loaded host may run later still).
    std::this_thread::sleep_for(std::chrono::seconds(seconds_));
    read();
    for (int i = 0; i < 60 && falls.size() < marks_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      read();
    }
    line.reset();
    if (falls.size() != marks_)
      return "marks copied: " + std::to_string(falls.size()) + " of " + std::to_string(marks_);
    return {};
  }

 private:
  static constexpr const char* kText = "CQ DE QX3WQ";
  ScopedTempDir dir_;
  std::string config_;
  size_t marks_ = 0;
  int seconds_ = 0;
  bool written_ = false;
};

// Plays the keyed capture in a child process, and expects check, given its
// falls, to find nothing wrong (it gives what is wrong, or nothing).
template <class Check>
void expect_falls(const Check& check) {
  const KeyedCapture capture;
  ASSERT_TRUE(capture.written());
  auto scenario = [&]() -> std::string {
    std::vector<Fall> falls;
    if (std::string e = capture.play(falls); !e.empty()) return e;
    const std::string wrong = check(falls);
    return wrong.empty() ? std::string("told") : wrong;
  };
  expect_in_child(scenario, "told");
}

// The strengths a receiver reads with each edge come with the edge they
// belong to: each mark's own at its fall, a weak one (as deep in a fade)
// under the faded share and every other over it.
TEST(Capture, TellsHowStronglyEachMarkCameInAtItsFall) {
  expect_falls([](const std::vector<Fall>& falls) -> std::string {
    for (size_t i = 0; i < falls.size(); ++i) {
      if ((i == KeyedCapture::kWeak) != (falls[i].at < KeyingTracker::kFadedShare))
        return "mark " + std::to_string(i) + " told " + std::to_string(falls[i].at);
    }
    return {};
  });
}

// The line plays behind the audio, by the detector's delay: a mark's strength
// is told from the mark's fall on the line, not from its fall in the audio,
// so while the line still shows a mark, the receiver reads the mark before
// it (the weak mark's strength neither before its own fall nor after the
// next one's).
TEST(Capture, TellsAMarksStrengthOnlyOnceTheLineHasFallen) {
  expect_falls([](const std::vector<Fall>& falls) -> std::string {
    for (size_t i = 0; i < falls.size(); ++i) {
      const double before = i ? falls[i - 1].at : -1;
      if (falls[i].before != before)
        return "before mark " + std::to_string(i) + "'s fall: " + std::to_string(falls[i].before) + ", not " +
               std::to_string(before);
    }
    return {};
  });
}

}  // namespace
