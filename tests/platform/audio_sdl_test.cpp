// SPDX-License-Identifier: GPL-3.0-or-later
// The sound-card output through SDL, on drivers that need no sound card.
#include <gtest/gtest.h>
#include <unistd.h>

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

class AudioSdl : public MachineTest {
 protected:
  void boot_auto(ClockKind clock) {
    MachineSettings s = test_settings();
    s.audio.kind = AudioSetting::Kind::automatic;
    s.clock = clock;
    s.sidetone_hz = 700;
    boot(s);
  }
};

TEST_F(AudioSdl, DummyDriverOpensPlaysAndClosesQuietly) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  ::testing::internal::CaptureStderr();
  boot_auto(ClockKind::virtual_time);
  ASSERT_NE(m().pit->audio, nullptr) << "the dummy driver opens";
  tone_on(2712);
  speaker_monitor_key(*m().pit, true, m().clock.now_ns());
  tick_wait(200, 993);
  EXPECT_TRUE(wait_for([&] { return m().pit->audio->frames_out() > 0; }, std::chrono::seconds(5)))
      << "the card pulls buffers";
  uninstall_machine();  // closes the device while a tone and the side tone sound
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(AudioSdl, NoUsableDriverIsSilenceAndPrintsNothing) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  ::testing::internal::CaptureStderr();
  boot_auto(ClockKind::virtual_time);
  EXPECT_EQ(m().pit->audio, nullptr);
  tone_on(2712);  // the timer works on without a card
  EXPECT_TRUE(timer2_speaker_sounding(m().pit->timer));
  uninstall_machine();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// SDL's disk driver writes what the callback renders to a file: the tone
// played on the real clock reaches it at its pitch.
TEST_F(AudioSdl, RealClockToneReachesTheCardAtItsPitch) {
  const auto raw = std::filesystem::temp_directory_path() / ("wq_sdl_disk_" + std::to_string(getpid()) + ".raw");
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", raw.c_str());
  boot_auto(ClockKind::real);
  ASSERT_NE(m().pit->audio, nullptr);
  tone_on(2712);  // 440 Hz
  const int64_t on_ns = m().clock.now_ns();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int64_t off_ns = m().clock.now_ns();
  port_write(0x61, port_read(0x61) & 0xFC);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  uninstall_machine();

  const std::vector<int16_t> s = read_raw(raw);
  std::filesystem::remove(raw);
  // The stretch where the tone sounds, and its crossings.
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
  ASSERT_GT(last, first) << "no tone in " << s.size() << " samples";
  const double seconds = static_cast<double>(last - first) / AUDIO_SAMPLE_RATE;
  EXPECT_NEAR(crossings / 2.0 / seconds, 440.1, 5.0);
  // Each change plays at its own interface time, so the tone lasts as long
  // as the gate was on (loose: the card's thread may be scheduled late).
  EXPECT_NEAR(seconds, static_cast<double>(off_ns - on_ns) / 1e9, 0.05);
}

TEST_F(AudioSdl, ClosingWhileSoundingFadesOutInsteadOfCutting) {
  const auto raw = std::filesystem::temp_directory_path() / ("wq_sdl_fade_" + std::to_string(getpid()) + ".raw");
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv file("SDL_DISKAUDIOFILE", raw.c_str());
  boot_auto(ClockKind::real);
  ASSERT_NE(m().pit->audio, nullptr);
  tone_on(1193);  // 1 kHz, still sounding at exit
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  uninstall_machine();
  const std::vector<int16_t> s = read_raw(raw);
  std::filesystem::remove(raw);
  ASSERT_GT(s.size(), 1000u);
  size_t loud = 0;
  for (int16_t v : s) loud += std::abs(v) > 4000;
  EXPECT_GT(loud, 1000u) << "the tone was played";
  // The last thing the card got is silence: the tone faded, it was not cut.
  for (size_t i = s.size() - 64; i < s.size(); ++i) EXPECT_EQ(s[i], 0) << "sample " << i;
}

}  // namespace
