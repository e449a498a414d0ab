// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker rendered into a WAV file in interface time, read back and measured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "platform/pc.h"
#include "platform/pit/pit.h"
#include "platform/pit/speaker_render.h"
#include "tests/support/test_machine.h"
#include "tests/support/wav_reader.h"

namespace {

void load_divisor(uint16_t divisor) {
  port_write(0x43, 0xB6);
  port_write(0x42, static_cast<uint8_t>(divisor & 0xFF));
  port_write(0x42, static_cast<uint8_t>(divisor >> 8));
}

void gate_on() { port_write(0x61, port_read(0x61) | 3); }
void gate_off() { port_write(0x61, port_read(0x61) & 0xFC); }
void wait_ms(uint16_t ms) { tick_wait(ms, 993); }  // the default pass length: 993 passes a millisecond

// Amplitude of the hz component of s[from, to) at 48 kHz (a sine of
// amplitude A gives A).
double tone_amplitude(const std::vector<double>& s, size_t from, size_t to, double hz) {
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0;
    re += s[i] * std::cos(w);
    im += s[i] * std::sin(w);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}

class PitSpeaker : public MachineTest {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("wq_pit_" + std::to_string(getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "speaker.wav";
    boot_with_sidetone(0);
  }
  void TearDown() override {
    MachineTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  void boot_with_sidetone(int hz, int rx_monitor_hz = 0, const RxSetting& rx = test_settings().rx) {
    MachineSettings s = test_settings();
    s.audio = AudioSetting{AudioSetting::Kind::wav, path_.string()};
    s.sidetone_hz = hz;
    s.rx_monitor_hz = rx_monitor_hz;
    s.rx = rx;
    boot(s);
  }
  // Tears the machine down, which finishes the file, and reads it.
  Wav finish() {
    uninstall_machine();
    return read_wav(path_);
  }
  std::filesystem::path dir_, path_;
};

TEST_F(PitSpeaker, CalibrationToneIsA21HzSquareLasting30Seconds) {
  port_write(0x43, 0xB6);  // timer2_mode
  port_write(0x42, 56836 & 0xFF);
  port_write(0x42, 56836 >> 8);
  const uint8_t kept = port_read(0x61);
  port_write(0x61, kept | 3);
  tick_wait(30000, 993);
  port_write(0x61, kept);
  const Wav w = finish();
  ASSERT_EQ(w.rate, 48000u);
  EXPECT_EQ(w.samples.size(), 30u * 48000u) << "30 s of interface time";
  const double seconds = static_cast<double>(w.samples.size()) / w.rate;
  const size_t crossings = zero_crossings(w.samples, 0, w.samples.size(), 0.05);
  EXPECT_NEAR(static_cast<double>(crossings) / 2 / seconds, 21.0, 0.05);
  // A square wave: almost every sample sits at the full modest amplitude.
  const double a = SPEAKER_AMPLITUDE;
  size_t flat = 0;
  for (double s : w.samples) flat += std::abs(std::abs(s) - a) < 0.05 * a;
  EXPECT_GT(static_cast<double>(flat) / static_cast<double>(w.samples.size()), 0.97);
  EXPECT_NEAR(rms(w.samples, 0, w.samples.size()), a, 0.02 * a);
}

TEST_F(PitSpeaker, TonesAboveHearingAreSilence) {
  gate_on();
  load_divisor(39);  // the sender's key-down pitch, 30.6 kHz
  wait_ms(500);
  load_divisor(19);  // its silence divisor, 62.8 kHz
  wait_ms(500);
  load_divisor(2);  // 597 kHz
  wait_ms(500);
  const Wav w = finish();
  ASSERT_EQ(w.samples.size(), 72000u);
  EXPECT_LT(rms(w.samples, 0, w.samples.size()), 1e-4);
}

TEST_F(PitSpeaker, HighAudibleToneHasNoAliases) {
  // 14920 Hz: a naive square's third harmonic (44760 Hz) would fold to 3240 Hz.
  gate_on();
  load_divisor(80);
  wait_ms(1000);
  const Wav w = finish();
  const double f = 1193569.0 / 80;
  const size_t n = w.samples.size();
  EXPECT_GT(amplitude_at(w.samples, 0, n, f, w.rate), 0.25);
  EXPECT_LT(amplitude_at(w.samples, 0, n, 48000 - 3 * f, w.rate), 1e-3);
  EXPECT_LT(amplitude_at(w.samples, 0, n, 5 * f - 48000, w.rate), 1e-3);
}

TEST_F(PitSpeaker, NewDivisorChangesPitchWithoutStopping) {
  gate_on();
  load_divisor(2712);  // 440 Hz
  wait_ms(500);
  port_write(0x42, 1356 & 0xFF);  // 880 Hz, without a new mode byte
  port_write(0x42, 1356 >> 8);
  wait_ms(500);
  gate_off();
  wait_ms(100);
  const Wav w = finish();
  ASSERT_EQ(w.samples.size(), 52800u);
  EXPECT_NEAR(zero_crossings(w.samples, 0, 24000, 0.05) / 2.0 / 0.5, 440.1, 2.5);
  EXPECT_NEAR(zero_crossings(w.samples, 24000, 48000, 0.05) / 2.0 / 0.5, 880.2, 2.5);
  // No gap at the change: every 1 ms around it carries the tone.
  for (size_t at = 23000; at < 25000; at += 48) {
    EXPECT_GT(rms(w.samples, at, at + 48), 0.5 * SPEAKER_AMPLITUDE) << "ms from " << at;
  }
  EXPECT_EQ(rms(w.samples, 48000, w.samples.size()), 0.0) << "gate off is silence";
}

TEST_F(PitSpeaker, SideToneFollowsTheKeyWithSoftEdges) {
  boot_with_sidetone(700);
  gate_on();
  load_divisor(39);  // the speaker follows the key above hearing, as the sender leaves it
  wait_ms(100);
  speaker_monitor_key(*m().pit, true, m().clock.now_ns());
  wait_ms(200);
  speaker_monitor_key(*m().pit, false, m().clock.now_ns());
  wait_ms(100);
  const Wav w = finish();
  ASSERT_EQ(w.samples.size(), 19200u);
  const size_t down = 4800, up = 14400, edge = 240;  // 100 ms, 300 ms, 5 ms
  EXPECT_EQ(rms(w.samples, 0, down), 0.0) << "nothing before the key goes down";
  EXPECT_EQ(rms(w.samples, up + edge + 1, w.samples.size()), 0.0) << "nothing after the fall";
  EXPECT_NEAR(rms(w.samples, down + edge, up), SIDETONE_AMPLITUDE / std::sqrt(2.0), 0.005);
  EXPECT_NEAR(zero_crossings(w.samples, down + edge, up, 0.01) / 2.0 / 0.195, 700.0, 6.0);
  // The rise: quiet at its start, near full at its end.
  EXPECT_LT(rms(w.samples, down, down + 24), 0.05 * SIDETONE_AMPLITUDE);
  EXPECT_GT(rms(w.samples, down + edge, down + edge + 69), 0.6 * SIDETONE_AMPLITUDE);
  // No click: no step bigger than the sine's own steepest slope.
  const double slope = SIDETONE_AMPLITUDE * 2 * std::numbers::pi * 700 / 48000;
  double max_step = 0;
  for (size_t i = 1; i < w.samples.size(); ++i) {
    max_step = std::max(max_step, std::abs(w.samples[i] - w.samples[i - 1]));
  }
  EXPECT_LT(max_step, 1.05 * slope);
}

TEST_F(PitSpeaker, SideToneFollowsDtrOfCom4AndNoOtherPort) {
  boot_with_sidetone(700);
  gate_on();
  load_divisor(39);
  port_write(0x3FC, 0x01);  // DTR of COM1: not the key line
  wait_ms(100);
  port_write(0x2EC, 0x01);  // DTR of COM4: the key goes down
  wait_ms(200);
  port_write(0x2EC, 0x00);
  wait_ms(100);
  const Wav w = finish();
  ASSERT_EQ(w.samples.size(), 19200u);
  const size_t down = 4800, up = 14400, edge = 240;  // 100 ms, 300 ms, 5 ms
  EXPECT_EQ(rms(w.samples, 0, down), 0.0) << "nothing before the key goes down";
  EXPECT_NEAR(rms(w.samples, down + edge, up), SIDETONE_AMPLITUDE / std::sqrt(2.0), 0.005);
  EXPECT_EQ(rms(w.samples, up + edge + 1, w.samples.size()), 0.0) << "nothing after the key is up";
}

TEST_F(PitSpeaker, SideToneOffLeavesTheKeySilent) {
  gate_on();
  load_divisor(39);
  speaker_monitor_key(*m().pit, true, m().clock.now_ns());
  wait_ms(200);
  speaker_monitor_key(*m().pit, false, m().clock.now_ns());
  wait_ms(10);
  const Wav w = finish();
  EXPECT_EQ(w.samples.size(), 10080u);
  EXPECT_EQ(rms(w.samples, 0, w.samples.size()), 0.0);
}

// The received line at 600 Hz, down from 100 to 300 ms, beside the side tone
// at 700 Hz, down from 200 to 400 ms: each sounds while its own line is
// down, both together where they overlap; with no monitor, the received
// line is silent.
TEST_F(PitSpeaker, ReceiveMonitorSoundsTheReceivedLineBesideTheSideTone) {
  struct Heard {
    double rx_only_600, rx_only_700, both_600, both_700, key_only_600, key_only_700, after;
  };
  for (const int monitor_hz : {600, 0}) {
    SCOPED_TRACE(monitor_hz);
    boot_with_sidetone(700, monitor_hz);
    gate_on();
    load_divisor(39);
    wait_ms(100);
    speaker_monitor_rx(*m().pit, true, m().clock.now_ns());
    wait_ms(100);
    speaker_monitor_key(*m().pit, true, m().clock.now_ns());
    wait_ms(100);
    speaker_monitor_rx(*m().pit, false, m().clock.now_ns());
    wait_ms(100);
    speaker_monitor_key(*m().pit, false, m().clock.now_ns());
    wait_ms(100);
    const Wav w = finish();
    ASSERT_EQ(w.samples.size(), 24000u);
    const size_t ms = 48, edge = 5 * ms;  // the raised-cosine edge
    auto amp = [&](size_t from_ms, size_t to_ms, double hz) {
      return tone_amplitude(w.samples, from_ms * ms + edge, to_ms * ms, hz);
    };
    const Heard h{amp(100, 200, 600),
                  amp(100, 200, 700),
                  amp(200, 300, 600),
                  amp(200, 300, 700),
                  amp(300, 400, 600),
                  amp(300, 400, 700),
                  rms(w.samples, 400 * ms + edge + 1, w.samples.size())};
    const double rx = monitor_hz ? RX_MONITOR_AMPLITUDE : 0.0;
    EXPECT_NEAR(h.rx_only_600, rx, 0.01);
    EXPECT_NEAR(h.rx_only_700, 0.0, 0.01);
    EXPECT_NEAR(h.both_600, rx, 0.01);
    EXPECT_NEAR(h.both_700, SIDETONE_AMPLITUDE, 0.01);
    EXPECT_NEAR(h.key_only_600, 0.0, 0.01);
    EXPECT_NEAR(h.key_only_700, SIDETONE_AMPLITUDE, 0.01);
    EXPECT_EQ(h.after, 0.0) << "both tones end with their lines";
    EXPECT_EQ(rms(w.samples, 0, 100 * ms), 0.0) << "nothing before either line goes down";
  }
}

// The monitor follows the line the receiver reads, at the times the line
// changed: a dah keyed on the simulated interface's receive line sounds at
// 600 Hz while COM1's carrier shows it, and not at all while no port is read.
TEST_F(PitSpeaker, ReceiveMonitorFollowsTheCarrierTheReceiverReads) {
  for (const bool read : {true, false}) {
    SCOPED_TRACE(read ? "COM1 read every millisecond" : "no port read");
    RxSetting dah;
    dah.kind = RxSetting::Kind::text;
    dah.wpm = 25;
    dah.text = "T";
    boot_with_sidetone(0, 600, dah);
    wait_ms(100);  // the line starts at the first read
    int64_t rise_ns = -1, fall_ns = -1;
    for (int i = 0; i < 600; ++i) {
      if (read) {
        const bool carrier = (port_read(0x3FE) & 0x80) != 0;
        if (carrier && rise_ns < 0) rise_ns = m().clock.now_ns();
        if (!carrier && rise_ns >= 0 && fall_ns < 0) fall_ns = m().clock.now_ns();
      }
      wait_ms(1);
    }
    const Wav w = finish();
    if (!read) {
      EXPECT_EQ(rms(w.samples, 0, w.samples.size()), 0.0);
      continue;
    }
    ASSERT_GE(rise_ns, 100'000'000);
    ASSERT_GT(fall_ns, rise_ns + 50'000'000);
    const auto rise = static_cast<size_t>(sample_at_ns(rise_ns, 48000));
    const auto fall = static_cast<size_t>(sample_at_ns(fall_ns, 48000));
    EXPECT_NEAR(tone_amplitude(w.samples, rise + 5 * 48, fall - 48, 600), RX_MONITOR_AMPLITUDE, 0.01);
    EXPECT_EQ(rms(w.samples, 0, rise - 48), 0.0) << "nothing before the carrier";
    EXPECT_EQ(rms(w.samples, fall + 6 * 48, w.samples.size()), 0.0) << "nothing after it";
  }
}

TEST_F(PitSpeaker, HeaderIsPatchedWhileTheFileGrows) {
  gate_on();
  load_divisor(2712);
  wait_ms(2500);
  load_divisor(2712);  // any change renders up to now
  // The run is still going: the file on disk soon says how much it holds
  // (its writer renders and writes on a thread of its own).
  auto header_data_size = [this] {
    std::ifstream in(path_, std::ios::binary);
    uint8_t h[44] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    return in ? uint32_t{h[40]} | uint32_t{h[41]} << 8 | uint32_t{h[42]} << 16 | uint32_t{h[43]} << 24 : 0u;
  };
  for (int i = 0; i < 1000 && header_data_size() < 2u * 48000u * 2u; ++i) usleep(10'000);
  const Wav w = read_wav(path_);
  EXPECT_GE(w.data_size, 2u * 48000u * 2u);
  EXPECT_EQ(w.data_size % 2, 0u);
  const Wav done = finish();
  EXPECT_EQ(done.data_size, 2u * 120000u);
  EXPECT_EQ(done.file_size, 44u + done.data_size);
}

TEST_F(PitSpeaker, UnwritablePathIsASettingsError) {
  MachineSettings s = test_settings();
  const std::string bad = (dir_ / "no-such-dir" / "x.wav").string();
  s.audio = AudioSetting{AudioSetting::Kind::wav, bad};
  try {
    make_machine(s);
    FAIL() << "expected a SettingsError";
  } catch (const SettingsError& e) {
    EXPECT_EQ(e.message, "WAVEQUIVER_AUDIO=" + bad + ": cannot create it: No such file or directory");
  }
}

// A logger's tone request sets the side tone's pitch, 0 silencing it, and
// the reset puts back the setting's; a side tone the operator kept off
// stays off whatever is asked. The pitch measured while the key is down.
TEST_F(PitSpeaker, ToneRequestsChangeOnlyASideToneTheOperatorTurnedOn) {
  struct Row {
    int setting_hz;
    int request_hz;
    bool then_default;
    double heard_hz;  // 0: silent
  };
  const Row rows[] = {
      {700, 1000, false, 1000}, {700, 400, false, 400}, {700, 0, false, 0},
      {700, 0, true, 700},      {700, 1000, true, 700}, {0, 1000, false, 0},
  };
  for (const Row& row : rows) {
    boot_with_sidetone(row.setting_hz);
    gate_on();
    load_divisor(39);
    speaker_sidetone(row.request_hz);
    if (row.then_default) speaker_sidetone_default();
    speaker_monitor_key(*m().pit, true, m().clock.now_ns());
    wait_ms(200);
    speaker_monitor_key(*m().pit, false, m().clock.now_ns());
    wait_ms(10);
    const Wav w = finish();
    const size_t from = 240, to = 9600;  // past the rise, up to the fall
    const double loud = rms(w.samples, from, to);
    const double heard = loud == 0.0 ? 0.0 : zero_crossings(w.samples, from, to, 0.01) / 2.0 / 0.195;
    EXPECT_NEAR(heard, row.heard_hz, 8.0) << row.setting_hz << " Hz set, " << row.request_hz << " asked";
  }
}

}  // namespace
