// SPDX-License-Identifier: GPL-3.0-or-later
// The sound-card output through the sound system, on devices that need no
// sound card (a private ALSA configuration of paced test devices).
#include <gtest/gtest.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc.h"
#include "platform/pit/audio_out.h"
#include "platform/pit/pit.h"
#include "platform/sound/sound_system.h"
#include "tests/support/private_alsa.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(const char* n, const char* value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    setenv(n, value, 1);
  }
  ~ScopedEnv() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

void tone_on(uint16_t divisor) {
  port_write(0x43, 0xB6);
  port_write(0x42, static_cast<uint8_t>(divisor & 0xFF));
  port_write(0x42, static_cast<uint8_t>(divisor >> 8));
  port_write(0x61, port_read(0x61) | 3);
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<int16_t> read_raw(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// Threads of this process now.
int thread_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// The stretch where a tone sounds in s, its pitch from its crossings and its length.
struct ToneSpan {
  double hz = 0;
  double seconds = 0;
};

ToneSpan tone_span(const std::vector<int16_t>& s, int rate) {
  size_t first = s.size(), last = 0, crossings = 0;
  int sign = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const int now = s[i] > 1000 ? 1 : s[i] < -1000 ? -1 : 0;
    if (now == 0) continue;
    first = std::min(first, i);
    last = i;
    if (sign != 0 && now != sign) ++crossings;
    sign = now;
  }
  if (last <= first) return {};
  const double seconds = static_cast<double>(last - first) / rate;
  return {crossings / 2.0 / seconds, seconds};
}

class AudioCard : public MachineTest {
 protected:
  // The devices the sound system sees for the rest of the test.
  void devices(const std::vector<PacedDevice>& list) {
    config_.emplace("ALSA_CONFIG_PATH", write_private_alsa(dir_.path(), list).c_str());
  }
  std::string file(const char* name) const { return (dir_.path() / name).string(); }
  void boot_auto(ClockKind clock) {
    MachineSettings s = test_settings();
    s.audio.kind = AudioSetting::Kind::automatic;
    s.clock = clock;
    s.sidetone_hz = 700;
    boot(s);
  }
  void TearDown() override {
    MachineTest::TearDown();
    config_.reset();
  }

  ScopedTempDir dir_;
  std::optional<ScopedEnv> config_;
};

TEST_F(AudioCard, ADeviceOpensPlaysAndClosesQuietly) {
  devices({PacedDevice("default")});
  ::testing::internal::CaptureStderr();
  boot_auto(ClockKind::virtual_time);
  ASSERT_NE(m().pit->audio, nullptr) << "the device opens";
  tone_on(2712);
  speaker_monitor_key(*m().pit, true, m().clock.now_ns());
  tick_wait(200, 993);
  EXPECT_TRUE(wait_for([&] { return m().pit->audio->frames_out() > 0; }, std::chrono::seconds(5)))
      << "the card takes buffers";
  uninstall_machine();  // closes the device while a tone and the side tone sound
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(AudioCard, NoDeviceIsSilenceAndPrintsNothing) {
  devices({});
  ::testing::internal::CaptureStderr();
  boot_auto(ClockKind::virtual_time);
  EXPECT_EQ(m().pit->audio, nullptr);
  tone_on(2712);  // the timer works on without a card
  EXPECT_TRUE(timer2_speaker_sounding(m().pit->timer));
  uninstall_machine();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The device's file holds what the card was given: the tone played on the
// real clock reaches it at its pitch, at 48 kHz and at a device's own rate
// where it takes no other.
TEST_F(AudioCard, RealClockToneReachesTheCardAtItsPitch) {
  for (const int rate : {48000, 22050}) {
    SCOPED_TRACE(rate);
    const std::string raw = file(("card_" + std::to_string(rate) + ".raw").c_str());
    devices({PacedDevice("default").plays(raw).at(rate)});
    boot_auto(ClockKind::real);
    ASSERT_NE(m().pit->audio, nullptr);
    tone_on(2712);  // 440 Hz
    const int64_t on_ns = m().clock.now_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t off_ns = m().clock.now_ns();
    port_write(0x61, port_read(0x61) & 0xFC);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    uninstall_machine();

    const ToneSpan tone = tone_span(read_raw(raw), rate);
    ASSERT_GT(tone.seconds, 0.0) << "no tone";
    EXPECT_NEAR(tone.hz, 440.1, 5.0);
    // Each change plays at its own interface time, so the tone lasts as long
    // as the gate was on (loose: the card's thread may be scheduled late).
    EXPECT_NEAR(tone.seconds, static_cast<double>(off_ns - on_ns) / 1e9, 0.05);
  }
}

TEST_F(AudioCard, ClosingWhileSoundingFadesOutInsteadOfCutting) {
  const std::string raw = file("fade.raw");
  devices({PacedDevice("default").plays(raw)});
  boot_auto(ClockKind::real);
  ASSERT_NE(m().pit->audio, nullptr);
  tone_on(1193);  // 1 kHz, still sounding at exit
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  uninstall_machine();
  const std::vector<int16_t> s = read_raw(raw);
  ASSERT_GT(s.size(), 1000u);
  size_t loud = 0;
  for (int16_t v : s) loud += std::abs(v) > 4000;
  EXPECT_GT(loud, 1000u) << "the tone was played";
  // The last thing the card got is silence: the tone faded, it was not cut.
  for (size_t i = s.size() - 64; i < s.size(); ++i) EXPECT_EQ(s[i], 0) << "sample " << i;
}

// A device that goes away while it plays: the sound library spins on it,
// trying to restart it. The card's threads end within the watch's time, and
// the machine closes. In a child process: the stream left behind keeps the
// sound system from stopping for the rest of that process.
TEST_F(AudioCard, ADeviceThatGoesAwayEndsItsThreadsAndTheMachineCloses) {
  devices({PacedDevice("default").plays(file("gone.raw")).gone_after_ms(200)});
  auto scenario = [this]() -> std::string {
    QuietStderr quiet;  // the library's spin prints a line a turn
    const int before = thread_count();
    boot_auto(ClockKind::real);
    if (!m().pit->audio) return "the device did not open";
    if (thread_count() <= before) return "no threads for the card";
    tone_on(1193);
    if (!wait_for([&] { return thread_count() == before; }, std::chrono::seconds(15))) {
      return "the card's threads did not end";
    }
    const int64_t frames = m().pit->audio->frames_out();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (m().pit->audio->frames_out() != frames) return "frames still move to a device that is gone";
    port_write(0x61, port_read(0x61) & 0xFC);  // the timer works on
    uninstall_machine();
    return "closed";
  };
  EXPECT_EXIT(
      {
        const std::string outcome = scenario();
        std::fprintf(stderr, "%s\n", outcome.c_str());
        std::_Exit(outcome == "closed" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "closed");
}

}  // namespace
