// SPDX-License-Identifier: GPL-3.0-or-later
// The recording reader: the formats a receiver's recording comes in, read as
// the first channel in fractions of full scale, and every kind of file it
// must refuse with a reason instead of playing noise.
#include "platform/audio_in/sound_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/audio_in/audio_rx_source.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// A WAV file's bytes, for the headers libsndfile must refuse or take.
struct WavBytes {
  std::vector<uint8_t> b;
  void text(const char* s) { b.insert(b.end(), s, s + 4); }
  void u16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
};

// A 16-bit PCM WAV file: the data chunk's header says data_size, and
// data_bytes of samples (a rising count) follow it.
std::vector<uint8_t> wav_file(uint16_t channels, uint32_t rate, uint32_t data_size, size_t data_bytes) {
  WavBytes w;
  w.text("RIFF");
  w.u32(static_cast<uint32_t>(36 + data_bytes));
  w.text("WAVE");
  w.text("fmt ");
  w.u32(16);
  w.u16(1);
  w.u16(channels);
  w.u32(rate);
  w.u32(rate * channels * 2u);
  w.u16(channels * 2u);
  w.u16(16);
  w.text("data");
  w.u32(data_size);
  for (size_t i = 0; i < data_bytes; ++i) w.b.push_back(static_cast<uint8_t>(i / 2));
  return w.b;
}

std::string put(const ScopedTempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = (dir.path() / name).string();
  write_file_bytes(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// Everything the stream gives, read max frames at a time.
std::vector<float> read_all(SoundStream& s, size_t max) {
  std::vector<float> all;
  std::vector<float> block(max);
  for (size_t n; (n = s.read(block.data(), max)) > 0;) all.insert(all.end(), block.begin(), block.begin() + n);
  return all;
}

// A tone that sweeps the range, both full-scale ends included.
std::vector<float> test_signal(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = 0.9f * std::sin(static_cast<float>(i) * 0.07f);
  v[10] = -1.0f;
  v[11] = 32767.0f / 32768.0f;
  return v;
}

TEST(SoundFile, ReadsEachFormatAsItsFirstChannelInFractionsOfFullScale) {
  ScopedTempDir dir;
  const std::vector<float> signal = test_signal(5000);
  const struct {
    const char* what;
    int format;
    int rate;
    int channels;
    float tolerance;  // the format's own rounding, written and read: two steps
    bool lossy = false;
  } cases[] = {
      {"WAV 8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1, 2.0f / 128},
      {"WAV 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 2.0f / 32768},
      {"WAV 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 2.0f / 8388608},
      {"WAV 32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 44100, 1, 1e-6f},
      {"WAV float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 1, 0.0f},
      {"WAV stereo, the first channel", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, 2.0f / 32768},
      {"WAV of six channels", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 384000, 6, 0.0f},
      {"FLAC 16-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, 2.0f / 32768},
      {"FLAC 24-bit stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 4000, 2, 2.0f / 8388608},
      {"AIFF 16-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16000, 1, 2.0f / 32768},
      {"Ogg/Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1, 0.0f, true},
      {"Ogg/Vorbis stereo", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2, 0.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (dir.path() / "rec").string();
    ASSERT_TRUE(write_sound(path, c.format, c.rate, c.channels, signal)) << sf_strerror(nullptr);
    SoundStream s;
    const auto error = s.open(path);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(s.format().rate_hz, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(s.format().channels, static_cast<uint32_t>(c.channels));
    EXPECT_EQ(s.format().frames, signal.size());
    // Odd-sized reads: the blocks' edges must not drop or repeat a frame.
    const std::vector<float> got = read_all(s, 333);
    ASSERT_EQ(got.size(), signal.size());
    if (c.lossy) {
      // Near the signal as a whole: the first channel inverted at a quarter
      // (the second) is off by 0.8 of full scale.
      double squares = 0;
      for (size_t i = 0; i < got.size(); ++i) squares += std::pow(got[i] - signal[i], 2);
      EXPECT_LT(std::sqrt(squares / static_cast<double>(got.size())), 0.05);
    } else {
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i], signal[i], c.tolerance + 1e-7f) << "frame " << i;
      }
    }
    EXPECT_EQ(s.read(std::vector<float>(8).data(), 8), 0u) << "more after the end";
  }
}

TEST(SoundFile, FloatingPointSamplesStayWithinFullScale) {
  ScopedTempDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in = {0.25f, 1.5f, -3.0f, nan, inf, -inf, -0.5f};
  const std::vector<float> want = {0.25f, 1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -0.5f};
  const std::string path = (dir.path() / "loud.wav").string();
  ASSERT_TRUE(write_sound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 1, in));
  SoundStream s;
  ASSERT_FALSE(s.open(path));
  EXPECT_EQ(read_all(s, 64), want);
}

TEST(SoundFile, AHeaderPromisingMoreThanTheFileHoldsPlaysWhatItHolds) {
  ScopedTempDir dir;
  // 1000 bytes promised, 10 there: five frames of a rising count.
  const std::string path = put(dir, "cut.wav", wav_file(1, 8000, 1000, 10));
  SoundStream s;
  ASSERT_FALSE(s.open(path));
  const std::vector<float> got = read_all(s, 64);
  ASSERT_EQ(got.size(), 5u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_FLOAT_EQ(got[i], static_cast<float>(i * 0x101) / 32768.0f) << "frame " << i;
  }
}

TEST(SoundFile, RefusesWhatItCannotPlayWithTheReason) {
  ScopedTempDir dir;
  std::vector<uint8_t> in_header = wav_file(1, 8000, 100, 100);
  in_header.resize(30);
  std::vector<uint8_t> not_riff = wav_file(1, 8000, 100, 100);
  not_riff[0] = 'X';
  const std::vector<uint8_t> text = {'C', 'Q', ' ', 'C', 'Q', ' ', 'D', 'E', ' ', 'Q', 'X', '1', '\n'};
  // libsndfile's own reason for these, given after ours.
  const char* kNotSound = "is not a sound file libsndfile reads: ";
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string reason;  // empty: libsndfile's
  } cases[] = {
      {"empty", {}, ""},
      {"text", text, ""},
      {"not RIFF", not_riff, ""},
      {"ends in the header", in_header, ""},
      {"0 channels", wav_file(0, 8000, 100, 100), ""},
      {"rate 1 MHz", wav_file(1, 1'000'000, 100, 100), "has a sample rate of 1000000 Hz; it must be 4000 to 384000"},
      {"rate 3999 Hz", wav_file(1, 3999, 100, 100), "has a sample rate of 3999 Hz; it must be 4000 to 384000"},
      {"no samples", wav_file(1, 8000, 0, 0), "holds no samples"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = put(dir, "bad.wav", c.bytes);
    SoundStream s;
    const auto error = s.open(path);
    ASSERT_TRUE(error);
    if (c.reason.empty()) {
      const std::string theirs = sndfile_reason(path);
      ASSERT_FALSE(theirs.empty()) << "libsndfile opens it";
      EXPECT_EQ(*error, kNotSound + theirs);
    } else {
      EXPECT_EQ(*error, c.reason);
    }
    EXPECT_EQ(error->find('\n'), std::string::npos);
    EXPECT_EQ(s.read(std::vector<float>(8).data(), 8), 0u) << "a refused file plays";
  }
}

TEST(SoundFile, OpenNamesWhatIsWrongWithThePath) {
  ScopedTempDir dir;
  SoundStream missing, folder;
  const auto e1 = missing.open((dir.path() / "none.wav").string());
  ASSERT_TRUE(e1);
  EXPECT_NE(e1->find("cannot open it"), std::string::npos) << *e1;
  const auto e2 = folder.open(dir.path().string());
  ASSERT_TRUE(e2);
  EXPECT_EQ(*e2, "is not a regular file");
  std::unique_ptr<RxSource> source;
  const auto e3 = make_wav_rx_source((dir.path() / "none.wav").string(), 0, source);
  EXPECT_FALSE(source);
  ASSERT_TRUE(e3);
  EXPECT_NE(e3->find("cannot open it"), std::string::npos) << *e3;
}

}  // namespace
