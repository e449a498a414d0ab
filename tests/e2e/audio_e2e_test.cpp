// SPDX-License-Identifier: GPL-3.0-or-later
// A radio's audio as the receive line, through the real binary: a recording
// into the receive window, --decode (virtual clock) on standard output, a
// capture device (a private ALSA configuration's paced test device) on the
// real clock, and the files that must be refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/signal/cw_signal.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/operator_steps.h"
#include "tests/e2e/piped_run.h"
#include "tests/e2e/refused_setting.h"
#include "tests/support/private_alsa.h"
#include "tests/support/sound_fixture.h"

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

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AudioE2E, DecodePrintsTheCopyOnStandardOutput) {
  Scratch dir;
  const struct {
    const char* what;
    int format;
    int rate;
    int channels;
    bool from_stdin;         // --decode -, the file's bytes on standard input
    const char* wpm = "25";  // empty: none given, the tracking receiver reads it twice
  } cases[] = {
      {"WAV 16-bit, 8 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, false},
      {"WAV 16-bit, 48 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, false},
      {"WAV 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1, false},
      {"WAV floating point", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, false},
      {"WAV stereo: the first channel", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 2, false},
      {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, false},
      {"Ogg/Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1, false},
      {"WAV on standard input", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, true},
      {"FLAC stereo on standard input", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 11025, 2, true},
      {"Ogg/Vorbis on standard input", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1, true},
      {"standard input, no speed given", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string rec = dir.file("contact");
    const std::vector<float> first = station(c.rate, 1.0).samples;
    // The second channel: another station, which must not be copied.
    CwSignalParams other;
    other.text = "QRT QRT QRT";
    other.rate_hz = c.rate;
    other.tone_hz = 650;
    other.lead_s = 1.0;
    ASSERT_TRUE(write_sound(rec, c.format, c.rate, c.channels, first, make_cw_signal(other).samples));
    std::vector<std::string> args = {"--decode", c.from_stdin ? "-" : rec};
    if (*c.wpm) args.insert(args.end(), {"--wpm", c.wpm});
    const PipedResult r = c.from_stdin ? run_binary_fed(file_text(rec), args) : run_binary_piped(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(kCopy), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("QRT"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// Raw 16-bit mono at rate: the station with lead_s of noise first.
std::string write_raw(const Scratch& dir, const char* name, double rate, double lead_s) {
  const CwSignal sig = station(rate, lead_s);
  const std::string raw = dir.file(name);
  std::ofstream out(raw, std::ios::binary);
  for (float v : sig.samples) {
    const auto s16 = static_cast<int16_t>(v * 32767.0f);
    out.write(reinterpret_cast<const char*>(&s16), sizeof s16);
  }
  return raw;
}

// A capture device of the private configuration, by setting, at rate: its
// copy reaches the receive window. Three seconds of noise first, while the
// port is being chosen.
void capture_copies(const char* device, int rate, const std::string& setting) {
  Scratch dir;
  const std::string raw = write_raw(dir, "capture.raw", rate, 3.0);
  const std::string config = write_private_alsa(dir.dir, {PacedDevice(device).captures(raw).at(rate).only("capture")});
  TermSession::Options o;
  o.env = {{"WAVEQUIVER_RX", setting}, {"WAVEQUIVER_AUDIO", "none"}, {"ALSA_CONFIG_PATH", config}};
  TermSession s(o);
  receive_on_com1(s);
  ASSERT_TRUE(
      s.wait_for([](const TermSession& t) { return receive_window(t).find(kCopy) != std::string::npos; }, 40000))
      << s.screen_dump();
  s.type("}");
  EXPECT_EQ(s.wait_exit(), 1);
}

TEST(AudioE2E, ACaptureDeviceFeedsTheSameCopyOnTheRealClock) { capture_copies("wq_radio", 48000, "audio:wq_radio"); }

// A device that takes only its own rate, found by a part of its name.
TEST(AudioE2E, ACaptureDeviceIsReadAtItsOwnRate) { capture_copies("wq_rig_usb", 22050, "audio:rig_u"); }

// Files that are no playable recording, each with the reason given: ours,
// or (empty) libsndfile's.
struct BadFile {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string reason;
};

std::vector<uint8_t> header(uint16_t channels, uint32_t rate, uint32_t data) {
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
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<uint32_t>(channels * 2));
  u16(16);
  text("data");
  u32(data);
  b.resize(b.size() + data);
  return b;
}

std::vector<BadFile> bad_files() {
  std::vector<BadFile> v;
  v.push_back({"text", {'C', 'Q', ' ', 'D', 'E', '\n'}, ""});
  auto cut = header(1, 8000, 0);
  cut.resize(30);
  v.push_back({"ends in its header", cut, ""});
  v.push_back({"0 channels", header(0, 8000, 100), ""});
  v.push_back({"rate 1 MHz", header(1, 1'000'000, 100), "has a sample rate of 1000000 Hz; it must be 4000 to 384000"});
  v.push_back({"no samples", header(1, 8000, 0), "holds no samples"});
  return v;
}

TEST(AudioE2E, ABadRecordingGetsOneLineNamingTheSettingAndTheFile) {
  Scratch dir;
  for (const BadFile& bad : bad_files()) {
    SCOPED_TRACE(bad.what);
    const std::string path = dir.file("bad.wav");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.bytes.data()), static_cast<std::streamsize>(bad.bytes.size()));
    const std::string reason =
        bad.reason.empty() ? "is not a sound file libsndfile reads: " + sndfile_reason(path) : bad.reason;
    ASSERT_NE(reason, "is not a sound file libsndfile reads: ") << "libsndfile opens it";
    TermSession::Options o;
    o.env = {{"WAVEQUIVER_RX", "wav:" + path}, {"WAVEQUIVER_AUDIO", "none"}};
    TermSession s(o);
    ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
    s.pump();
    const std::string& raw = s.raw_output();
    EXPECT_EQ(raw, "wavequiver: WAVEQUIVER_RX=wav:" + path + ": " + reason + "\r\n");

    const PipedResult r = run_binary_piped({"--decode", path, "--wpm", "25"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "wavequiver: --decode " + path + ": " + reason + "\n");
    // The same bytes on standard input are named as it.
    const PipedResult fed = run_binary_fed(file_text(path), {"--decode", "-", "--wpm", "25"});
    EXPECT_EQ(fed.status, 2);
    EXPECT_EQ(fed.out, "");
    EXPECT_EQ(fed.err, "wavequiver: --decode -: " + reason + "\n");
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

// The second pass knows the tone from the start: the noise before the first
// letter must print nothing (no "E" or "I" from it, no word spaces lost to
// the chatter), on transmissions that gave both.
TEST(AudioE2E, DecodeWithoutASpeedPrintsNothingFromTheNoiseBeforeTheFirstLetter) {
  Scratch dir;
  const struct {
    int wpm;
    uint64_t seed;
  } rows[] = {{15, 11}, {15, 14}, {15, 19}, {15, 27}, {15, 35}, {20, 4}, {20, 11}, {20, 35}};
  for (const auto& row : rows) {
    CwSignalParams p;
    p.text = "QX7ABC DE QA1BC QTH OAKDALE K";
    p.wpm = row.wpm;
    p.snr_db = 10;
    p.lead_s = 2.0;
    p.seed = row.seed;
    const std::string wav = dir.file("lead.wav");
    ASSERT_TRUE(write_wav16(wav, make_cw_signal(p).samples, 8000));
    const PipedResult r = run_binary_piped({"--decode", wav});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, p.text + "\n") << row.wpm << " wpm, seed " << row.seed;
  }
}

}  // namespace

namespace {

TEST(AudioE2E, ListAudioNamesEveryDeviceWithWhatItDoes) {
  Scratch dir;
  const std::string config = write_private_alsa(dir.dir, {PacedDevice("wq_both"), PacedDevice("wq_mic").only("capture"),
                                                          PacedDevice("wq_speaker").only("playback")});
  const PipedResult r = run_binary_piped({"--list-audio"}, {{"ALSA_CONFIG_PATH", config}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "input   output  wq_both\n"
            "input           wq_mic\n"
            "        output  wq_speaker\n");
  EXPECT_EQ(r.err, "");
}

TEST(AudioE2E, ACaptureDeviceThatCannotBeOpenedGetsOneLineNamingTheSetting) {
  struct Case {
    const char* setting;
    const char* reason;
  };
  Scratch dir;
  const std::string config =
      write_private_alsa(dir.dir, {PacedDevice("wq_rig_a").only("capture"), PacedDevice("wq_rig_b").only("capture"),
                                   PacedDevice("wq_speaker").only("playback")});
  for (const Case& c : {Case{"audio:no such device", "no input device is named so"},
                        Case{"audio:wq_speaker", "no input device is named so"},
                        Case{"audio:wq_rig", "more than one input device has that in its name: wq_rig_a, wq_rig_b"}}) {
    SCOPED_TRACE(c.setting);
    TermSession::Options o;
    o.env = {{"WAVEQUIVER_RX", c.setting}, {"WAVEQUIVER_AUDIO", "none"}, {"ALSA_CONFIG_PATH", config}};
    TermSession s(o);
    ASSERT_NO_FATAL_FAILURE(expect_refused_setting(s, "WAVEQUIVER_RX=" + std::string(c.setting), c.reason));
  }
}

}  // namespace
