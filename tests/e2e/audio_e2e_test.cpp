// SPDX-License-Identifier: GPL-3.0-or-later
// A radio's audio as the receive line, through the real binary: a WAV file
// into the receive window, --decode (virtual clock) on standard output, SDL's
// disk capture driver on the real clock, and the files that must be refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/signal/cw_signal.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/piped_run.h"

namespace {

constexpr const char* kText = "VVV VVV CQ DE QX1ABC QX1ABC K";
constexpr const char* kCopy = "CQ DE QX1ABC QX1ABC K";

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    char name[] = "/tmp/wq_audio_e2e_XXXXXX";
    dir = ::mkdtemp(name);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name) const { return (dir / name).string(); }
};

CwSignal station(double rate, double lead_s) {
  CwSignalParams s;
  s.text = kText;
  s.rate_hz = rate;
  s.snr_db = 10;
  s.tone_hz = 650;
  s.lead_s = lead_s;
  return make_cw_signal(s);
}

std::string receive_window(const TermSession& t) {
  std::string text;
  for (int r = 4; r <= 12; ++r) {
    for (int c = 1; c <= 78; ++c) text += t.cell(r, c).glyph;
  }
  return text;
}

// Starts transceive mode and chooses COM1 as the receive port.
void receive_on_com1(TermSession& s) {
  ASSERT_TRUE(s.wait_screen_text("Select A, or X.")) << s.screen_dump();
  s.type("a");
  ASSERT_TRUE(s.wait_screen_text("Wavequiver")) << s.screen_dump();
  s.type("{");
  ASSERT_TRUE(s.wait_screen_text("Com port number 0.")) << s.screen_dump();
  s.type("1\r[");
}

// On the real clock: on the virtual one the file plays in a moment, and the
// quiet line after it fills the window with blanks faster than a screen can
// show it (the virtual clock's decoding is what --decode runs, below).
TEST(AudioE2E, AWavFileIsDecodedIntoTheReceiveWindow) {
  Scratch dir;
  const std::string wav = dir.file("contact.wav");
  ASSERT_TRUE(write_wav16(wav, station(22050, 1.0).samples, 22050));
  TermSession::Options o;
  o.env = {{"WAVEQUIVER_RX", "wav:" + wav}, {"WAVEQUIVER_AUDIO", "none"}};
  TermSession s(o);
  receive_on_com1(s);
  ASSERT_TRUE(
      s.wait_for([](const TermSession& t) { return receive_window(t).find(kCopy) != std::string::npos; }, 30000))
      << s.screen_dump();
  // The status row tells the tone it found and the signal-to-noise estimate,
  // in the free cells between the name and the version.
  const std::string row = s.row_text(1);
  EXPECT_NE(row.find("  650 Hz "), std::string::npos) << row;
  EXPECT_NE(row.find(" dB  "), std::string::npos) << row;
  std::string status;
  for (int c = 1; c <= 78; ++c) status += s.cell(1, c).glyph;
  EXPECT_EQ(status.substr(0, 11), " Speed = 25");
  EXPECT_EQ(status.substr(33, 10), "Wavequiver");
  EXPECT_EQ(status.substr(65, 12), "Version 1.05");
  s.type("}");
  EXPECT_EQ(s.wait_exit(), 1);
}

TEST(AudioE2E, DecodePrintsTheCopyOnStandardOutput) {
  Scratch dir;
  for (const double rate : {8000.0, 48000.0}) {
    const std::string wav = dir.file("contact.wav");
    ASSERT_TRUE(write_wav16(wav, station(rate, 1.0).samples, static_cast<int>(rate)));
    const PipedResult r = run_binary_piped({"--decode", wav, "--wpm", "25"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(kCopy), std::string::npos) << rate << " Hz: " << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(AudioE2E, TheDiskCaptureDriverFeedsTheSameCopyOnTheRealClock) {
  Scratch dir;
  // Raw 16-bit mono at 48 kHz, the format the capture device is opened with;
  // three seconds of noise first, while the port is being chosen.
  const CwSignal sig = station(48000, 3.0);
  const std::string raw = dir.file("capture.raw");
  {
    std::ofstream out(raw, std::ios::binary);
    for (float v : sig.samples) {
      const auto s16 = static_cast<int16_t>(v * 32767.0f);
      out.write(reinterpret_cast<const char*>(&s16), sizeof s16);
    }
  }
  TermSession::Options o;
  o.env = {{"WAVEQUIVER_RX", "audio"},
           {"WAVEQUIVER_AUDIO", "none"},
           {"SDL_AUDIODRIVER", "disk"},
           {"SDL_DISKAUDIOFILEIN", raw},
           {"SDL_DISKAUDIOFILE", dir.file("out.raw")}};
  TermSession s(o);
  receive_on_com1(s);
  ASSERT_TRUE(
      s.wait_for([](const TermSession& t) { return receive_window(t).find(kCopy) != std::string::npos; }, 40000))
      << s.screen_dump();
  s.type("}");
  EXPECT_EQ(s.wait_exit(), 1);
}

// Files that are no playable recording, each with the reason given.
struct BadFile {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* reason;
};

std::vector<uint8_t> header(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t data) {
  std::vector<uint8_t> b;
  auto text = [&](const char* s) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(s[i]));
  };
  auto u16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  text("RIFF");
  u32(36 + data);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(tag);
  u16(channels);
  u32(rate);
  u32(rate * channels * bits / 8);
  u16(static_cast<uint32_t>(channels * bits / 8));
  u16(bits);
  text("data");
  u32(data);
  return b;
}

std::vector<BadFile> bad_files() {
  std::vector<BadFile> v;
  v.push_back({"text", {'C', 'Q', ' ', 'D', 'E', '\n'}, "is not a WAV file"});
  auto cut = header(1, 1, 8000, 16, 4000);
  cut.resize(cut.size() + 100);
  v.push_back({"truncated", cut, "is truncated"});
  v.push_back({"0 channels", header(1, 0, 8000, 16, 0), "has 0 channels"});
  v.push_back({"rate 0", header(1, 1, 0, 16, 0), "sample rate of 0 Hz"});
  v.push_back({"24-bit", header(1, 1, 8000, 24, 0), "24-bit samples"});
  v.push_back({"float", header(3, 1, 8000, 32, 0), "floating-point"});
  auto huge = header(1, 1, 8000, 16, 0);
  huge.resize(36);  // the fmt chunk, then a 2 MiB chunk before the data
  for (const char c : std::string("LIST")) huge.push_back(static_cast<uint8_t>(c));
  for (const uint8_t c : {0, 0, 0x20, 0}) huge.push_back(c);
  huge.resize(huge.size() + (2u << 20), 0);
  v.push_back({"huge header", huge, "larger than 1 MiB"});
  return v;
}

TEST(AudioE2E, ABadRecordingGetsOneLineNamingTheSettingAndTheFile) {
  Scratch dir;
  for (const BadFile& bad : bad_files()) {
    SCOPED_TRACE(bad.what);
    const std::string path = dir.file("bad.wav");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.bytes.data()), static_cast<std::streamsize>(bad.bytes.size()));
    TermSession::Options o;
    o.env = {{"WAVEQUIVER_RX", "wav:" + path}, {"WAVEQUIVER_AUDIO", "none"}};
    TermSession s(o);
    ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
    s.pump();
    const std::string& raw = s.raw_output();
    EXPECT_EQ(raw.rfind("wavequiver: WAVEQUIVER_RX=wav:" + path + ": ", 0), 0u) << raw;
    EXPECT_NE(raw.find(bad.reason), std::string::npos) << raw;
    EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "the screen was taken";
    EXPECT_EQ(raw.find('\n'), raw.size() - 1) << "more than one line";

    const PipedResult r = run_binary_piped({"--decode", path, "--wpm", "25"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("wavequiver: --decode " + path + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(bad.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(AudioE2E, DecodeRefusesASpeedOutsideTheTableWithOneLine) {
  for (const char* wpm : {"4", "53", "fast", ""}) {
    const PipedResult r = run_binary_piped({"--decode", "x.wav", "--wpm", wpm});
    EXPECT_EQ(r.status, 2) << wpm;
    EXPECT_NE(r.err.find("--wpm"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  // Without --wpm the tracking receiver decodes: the file itself is what fails.
  const PipedResult alone = run_binary_piped({"--decode", "x.wav"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.err.rfind("wavequiver: --decode x.wav: ", 0), 0u) << alone.err;
}

// No speed given: the whole file is read first, so the first letter after
// the leading silence is there, at any speed and spacing.
TEST(AudioE2E, DecodeWithoutASpeedFindsItAndKeepsTheFirstLetter) {
  Scratch dir;
  const struct {
    int wpm;
    int farnsworth_wpm;
  } rows[] = {{20, 0}, {38, 0}, {20, 10}};
  for (const auto& row : rows) {
    CwSignalParams p;
    p.text = "QX7ABC DE QA1BC QTH OAKDALE K";
    p.wpm = row.wpm;
    p.fist.farnsworth_wpm = row.farnsworth_wpm;
    p.snr_db = 10;
    p.lead_s = 2.0;
    const std::string wav = dir.file("first.wav");
    ASSERT_TRUE(write_wav16(wav, make_cw_signal(p).samples, 8000));
    const PipedResult r = run_binary_piped({"--decode", wav});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, p.text + "\n") << row.wpm << "/" << row.farnsworth_wpm;
  }
}

}  // namespace

namespace {

TEST(AudioE2E, ListAudioNamesTheCaptureDevices) {
  const PipedResult r = run_binary_piped({"--list-audio"}, {{"SDL_AUDIODRIVER", "disk"}});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find("\n\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(AudioE2E, ACaptureDeviceThatCannotBeOpenedGetsOneLineNamingTheSetting) {
  TermSession::Options o;
  o.env = {
      {"WAVEQUIVER_RX", "audio:no such device"}, {"WAVEQUIVER_AUDIO", "none"}, {"SDL_AUDIODRIVER", "no_such_driver"}};
  TermSession s(o);
  ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
  s.pump();
  const std::string& raw = s.raw_output();
  EXPECT_EQ(raw.rfind("wavequiver: WAVEQUIVER_RX=audio:no such device: ", 0), 0u) << raw;
  EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "the screen was taken";
  EXPECT_EQ(raw.find('\n'), raw.size() - 1) << "more than one line";
}

}  // namespace
