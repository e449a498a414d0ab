// SPDX-License-Identifier: GPL-3.0-or-later
// Hearing the station and choosing where the sound goes, through the real
// binary: the receive monitor's tone in a WAV output while the simulated
// station calls, at the times of the recording's receive wire; the side tone
// on a named output device and not on the default one; a named device that
// cannot be opened refused with one line.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/operator_steps.h"
#include "tests/e2e/refused_setting.h"
#include "tests/e2e/vcd_changes.h"
#include "tests/support/private_alsa.h"

namespace {

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    char name[] = "/tmp/wq_monitor_e2e_XXXXXX";
    dir = ::mkdtemp(name);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name) const { return (dir / name).string(); }
};

size_t letters(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return n;
}

std::vector<double> read_samples(const std::string& path, int& rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<double> s(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_readf_double(f, s.data(), info.frames);
  sf_close(f);
  rate = info.samplerate;
  return s;
}

std::vector<double> read_raw16(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<double> s;
  int16_t v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) s.push_back(v / 32768.0);
  return s;
}

// Amplitude of the hz component of s[from, to) (a sine of amplitude A gives A).
double tone_amplitude(const std::vector<double>& s, size_t from, size_t to, double hz, int rate) {
  double re = 0, im = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) {
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += s[i] * std::cos(w);
    im += s[i] * std::sin(w);
  }
  return to > from ? 2.0 * std::hypot(re, im) / static_cast<double>(to - from) : 0.0;
}

// The recording's receive wire: its changes in microseconds of interface time.
struct RxEdge {
  int64_t us;
  bool level;
};

std::vector<RxEdge> rx_wire(const std::string& vcd) {
  std::vector<RxEdge> edges;
  for (const VcdChange& c : read_vcd_changes(vcd))
    if (c.id == '"') edges.push_back({c.us, c.level});
  return edges;
}

// The monitor at 600 Hz sounds every mark the receiver read and nothing in
// the spaces between them, in the same interface time as the recording.
TEST(MonitorE2E, TheReceiveMonitorSoundsTheSimulatedStationInTheWav) {
  Scratch dir;
  const std::string wav = dir.file("monitor.wav"), vcd = dir.file("line.vcd");
  TermSession::Options o;
  o.env = {{"WAVEQUIVER_RX", "demo"},
           {"WAVEQUIVER_AUDIO", wav},
           {"WAVEQUIVER_RX_MONITOR", "600"},
           {"WAVEQUIVER_RECORD", vcd}};
  TermSession s(o);
  receive_on_com1(s);
  ASSERT_TRUE(s.wait_for([](const TermSession& t) { return letters(receive_window(t)) >= 8; }, 40000))
      << s.screen_dump();
  s.type("}");
  ASSERT_EQ(s.wait_exit(), 1);

  int rate = 0;
  const std::vector<double> samples = read_samples(wav, rate);
  ASSERT_EQ(rate, 48000);
  const std::vector<RxEdge> edges = rx_wire(vcd);
  ASSERT_GE(edges.size(), 16u) << "the station's marks on the receive wire";
  auto at = [&](int64_t us) { return static_cast<size_t>(us * rate / 1'000'000); };
  const int64_t margin_us = 6000;  // the tone's 5 ms edges, and a read's lateness
  size_t marks = 0, spaces = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const int64_t from = edges[i].us + margin_us, to = edges[i + 1].us - 1000;
    if (to - from < 20'000) continue;
    const double a = tone_amplitude(samples, at(from), at(to), 600, rate);
    if (edges[i].level) {
      ++marks;
      EXPECT_GT(a, 0.2) << "a mark at " << edges[i].us << " us is not heard";
    } else {
      ++spaces;
      EXPECT_LT(a, 0.01) << "the space at " << edges[i].us << " us sounds";
    }
  }
  EXPECT_GE(marks, 8u);
  EXPECT_GE(spaces, 8u);
}

// Two output devices: the default one (the rig's sound card, say) and the
// one named. The side tone of a sent letter reaches the named one only.
TEST(MonitorE2E, TheSideToneGoesToTheNamedOutputDeviceOnly) {
  Scratch dir;
  const std::string rig = dir.file("rig.raw"), speaker = dir.file("speaker.raw");
  const std::string config =
      write_private_alsa(dir.dir, {PacedDevice("default").plays(rig), PacedDevice("wq_speaker").plays(speaker)});
  TermSession::Options o;
  o.env = {{"WAVEQUIVER_RX", "idle"},
           {"WAVEQUIVER_AUDIO", "device:speaker"},
           {"WAVEQUIVER_SIDETONE", "700"},
           {"ALSA_CONFIG_PATH", config}};
  TermSession s(o);
  receive_on_com1(s);
  s.type("t");
  // The letter is echoed in the transmit window's text area once it is sent.
  ASSERT_TRUE(s.wait_for(
      [](const TermSession& t) {
        for (int row = 15; row <= 23; ++row) {
          for (int c = 1; c <= 78; ++c)
            if (t.cell(row, c).glyph == "T") return true;
        }
        return false;
      },
      10000))
      << s.screen_dump();
  s.type("}");
  ASSERT_EQ(s.wait_exit(), 1);
  const std::vector<double> heard = read_raw16(speaker), rig_got = read_raw16(rig);
  ASSERT_GT(heard.size(), 4800u) << "the named device played";
  EXPECT_GT(tone_amplitude(heard, 0, heard.size(), 700, 48000) * static_cast<double>(heard.size()) / (0.144 * 48000),
            0.1)
      << "the dah's side tone on the named device";
  double loudest = 0;
  for (double v : rig_got) loudest = std::max(loudest, std::abs(v));
  EXPECT_EQ(loudest, 0.0) << "the default device got sound";
}

TEST(MonitorE2E, ANamedOutputDeviceThatCannotBeOpenedGetsOneLine) {
  Scratch dir;
  const std::string config = write_private_alsa(
      dir.dir, {PacedDevice("wq_speaker_a").only("playback"), PacedDevice("wq_speaker_b").only("playback"),
                PacedDevice("wq_mic").only("capture")});
  struct Case {
    const char* setting;
    const char* reason;
  };
  for (const Case& c :
       {Case{"device:nothing", "no output device is named so"}, Case{"device:wq_mic", "no output device is named so"},
        Case{"device:wq_speaker", "more than one output device has that in its name"}}) {
    SCOPED_TRACE(c.setting);
    TermSession::Options o;
    o.env = {{"WAVEQUIVER_AUDIO", c.setting}, {"ALSA_CONFIG_PATH", config}};
    TermSession s(o);
    ASSERT_NO_FATAL_FAILURE(expect_refused_setting(s, "WAVEQUIVER_AUDIO=" + std::string(c.setting), c.reason));
  }
}

}  // namespace
