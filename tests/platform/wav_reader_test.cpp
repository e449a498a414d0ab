// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV reader: the formats a receiver's recording comes in, and every kind
// of file it must refuse with a reason instead of playing noise.
#include "platform/audio_in/wav_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio_in/audio_rx_source.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds WAV files byte by byte in memory and checks what the reader makes of them. A Format holds
// what the header claims, wav_file lays out the chunks from it through WavBytes, and parse hands
// the bytes to wav_parse_header, where an empty optional means success and a string is the reason
// for refusal. Two table tests cover refused and accepted layouts that way. The last two tests go
// through real paths in a temporary directory, to exercise WavStream and make_wav_rx_source.
struct WavBytes {
  std::vector<uint8_t> b;
  // Copies exactly four bytes, the length of a chunk id, so s needs at least four characters; its
  // terminating zero stays out.
  void text(const char* s) { b.insert(b.end(), s, s + 4); }
  // Low byte first, as RIFF stores numbers: 0xFFFE becomes FE FF. Bits above the 16th are dropped,
  // which u32 relies on for its upper half.
  void u16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
};

// The defaults give plain 8000 Hz mono 16-bit PCM, so a case sets only the field it is about.
// sub_tag reaches the file only when extensible is set, and tag only when it is not.
struct Format {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t bits = 16;
  bool extensible = false;
  uint16_t sub_tag = 1;
};

// A whole file: RIFF header, fmt chunk, an optional chunk before the data,
// and the data chunk with data_size in its header and `samples` bytes after.
std::vector<uint8_t> wav_file(const Format& f, uint32_t data_size, size_t data_bytes, uint32_t extra_chunk = 0) {
  WavBytes w;
  w.text("RIFF");
  // The RIFF size stays 0 in the accepted cases too, so those also show that the reader does not
  // depend on it.
  w.u32(0);
  w.text("WAVE");
  w.text("fmt ");
  // The extensible form adds 24 bytes to the 16: 2 for the extension's size, then the 22 it counts
  // (2 + 4 + 2 + 14). The samples then start at 68 instead of 44.
  w.u32(f.extensible ? 40 : 16);
  w.u16(f.extensible ? 0xFFFE : f.tag);
  w.u16(f.channels);
  w.u32(f.rate);
  w.u32(f.rate * f.channels * (f.bits / 8u));
  w.u16(static_cast<uint32_t>(f.channels * (f.bits / 8)));
  w.u16(f.bits);
  if (f.extensible) {
    w.u16(22);
    w.u16(f.bits);
    w.u32(0);
    w.u16(f.sub_tag);
    for (int i = 0; i < 14; ++i) w.b.push_back(0);
  }
  if (extra_chunk) {
    w.text("LIST");
    // The stored size leaves out the pad byte: for 7 the header says 7 but 8 bytes follow, so the
    // samples start at 44 + 8 + 8 = 60.
    w.u32(extra_chunk);
    w.b.resize(w.b.size() + extra_chunk + (extra_chunk & 1u), 0);  // chunks are padded to even
  }
  w.text("data");
  // The claimed size and the bytes present are independent, so a case can promise 1000 bytes and
  // hold 10, or claim 0 and hold 60.
  w.u32(data_size);
  w.b.resize(w.b.size() + data_bytes, 0);
  return w.b;
}

// Passes the whole file together with its true length, which is what a promised data size can be
// checked against.
std::optional<std::string> parse(const std::vector<uint8_t>& bytes, WavFormat& f) {
  return wav_parse_header(bytes, bytes.size(), f);
}

TEST(WavReader, RefusesWhatItCannotPlayWithTheReason) {
  std::vector<uint8_t> truncated_header = wav_file({}, 100, 100);
  // The fmt chunk's body spans bytes 20 to 35, so a cut at 30 ends inside it, after a valid RIFF
  // and WAVE.
  truncated_header.resize(30);
  std::vector<uint8_t> not_riff = wav_file({}, 100, 100);
  not_riff[0] = 'X';
  std::vector<uint8_t> no_fmt = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                 'd', 'a', 't', 'a', 4, 0, 0, 0, 1,   2,   3,   4};
  Format zero_channels;
  zero_channels.channels = 0;
  Format rate_zero;
  rate_zero.rate = 0;
  Format bits24;
  bits24.bits = 24;
  Format bits32;
  bits32.bits = 32;
  Format floats;
  floats.tag = 3;
  floats.bits = 32;
  // Here the outer tag is 0xFFFE and only sub_tag says float, so the reader has to look into the
  // extension to refuse it.
  Format ext_float;
  ext_float.extensible = true;
  ext_float.sub_tag = 3;
  ext_float.bits = 32;
  Format alaw;
  alaw.tag = 6;
  alaw.bits = 8;
  Format fast;
  fast.rate = 1'000'000;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "is not a WAV file"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'}, "is not a WAV file"},
      {"not RIFF", not_riff, "is not a WAV file"},
      {"ends in the header", truncated_header, "is truncated"},
      {"samples cut short", wav_file({}, 1000, 10), "is truncated: its header promises 1000 bytes"},
      {"no format chunk", no_fmt, "no fmt chunk"},
      {"0 channels", wav_file(zero_channels, 100, 100), "has 0 channels"},
      {"rate 0", wav_file(rate_zero, 100, 100), "sample rate of 0 Hz"},
      {"rate 1 MHz", wav_file(fast, 100, 100), "sample rate of 1000000 Hz"},
      {"24-bit", wav_file(bits24, 99, 99), "24-bit samples"},
      {"32-bit", wav_file(bits32, 100, 100), "32-bit samples"},
      {"float", wav_file(floats, 100, 100), "floating-point samples"},
      {"extensible float", wav_file(ext_float, 100, 100), "floating-point samples"},
      {"A-law", wav_file(alaw, 100, 100), "is not PCM (format 6)"},
      {"huge header", wav_file({}, 100, 100, 2u << 20), "larger than 1 MiB"},
      {"no samples", wav_file({}, 0, 0), "holds no samples"},
  };
  for (const auto& c : cases) {
    WavFormat f;
    const auto error = parse(c.bytes, f);
    // Stops before the lines below dereference an empty optional.
    ASSERT_TRUE(error) << c.what;
    EXPECT_NE(error->find(c.reason), std::string::npos) << c.what << ": " << *error;
    // The reason must stay on one line, whatever the file holds.
    EXPECT_EQ(error->find('\n'), std::string::npos) << c.what;
  }
}

TEST(WavReader, TakesPcmOfEightAndSixteenBitsInAnyChannelCount) {
  Format stereo;
  stereo.channels = 2;
  stereo.rate = 44100;
  Format bytes8;
  bytes8.bits = 8;
  bytes8.rate = 11025;
  Format ext;
  ext.extensible = true;
  ext.rate = 48000;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    WavFormat want;
  } cases[] = {
      {"mono 16-bit", wav_file({}, 200, 200), {8000, 1, 16, 44, 100}},
      {"stereo 16-bit", wav_file(stereo, 400, 400), {44100, 2, 16, 44, 100}},
      {"8-bit", wav_file(bytes8, 50, 50), {11025, 1, 8, 44, 50}},
      {"extensible PCM", wav_file(ext, 20, 20), {48000, 1, 16, 68, 10}},
      // A writer that streams leaves the size at 0 or all ones: to the end.
      {"size left at 0", wav_file({}, 0, 60), {8000, 1, 16, 44, 30}},
      {"size left at all ones", wav_file({}, 0xFFFFFFFF, 60), {8000, 1, 16, 44, 30}},
      {"an odd chunk before the data", wav_file({}, 20, 20, 7), {8000, 1, 16, 60, 10}},
  };
  for (const auto& c : cases) {
    WavFormat f;
    const auto error = parse(c.bytes, f);
    // The message dereferences error only when the assertion fails, which is exactly when there is
    // a string in it.
    ASSERT_FALSE(error) << c.what << ": " << *error;
    EXPECT_EQ(f.rate_hz, c.want.rate_hz) << c.what;
    EXPECT_EQ(f.channels, c.want.channels) << c.what;
    EXPECT_EQ(f.bits, c.want.bits) << c.what;
    EXPECT_EQ(f.data_offset, c.want.data_offset) << c.what;
    // A frame is one sample of every channel: 400 bytes of 16-bit stereo are 400 / 4 = 100 frames,
    // while 50 bytes of 8-bit mono are 50.
    EXPECT_EQ(f.frames, c.want.frames) << c.what;
  }
}

TEST(WavReader, ReadsTheLeftChannelAsFractionsOfFullScale) {
  ScopedTempDir dir;
  Format stereo;
  stereo.channels = 2;
  // The header promises 12 bytes, 3 frames of 2 channels of 2 bytes, and none are written here
  // because the loop below appends the real samples.
  std::vector<uint8_t> bytes = wav_file(stereo, 12, 0);
  // Three frames: left 16384, -32768, 32767; right always -1.
  for (int16_t left : {int16_t{16384}, int16_t{-32768}, int16_t{32767}}) {
    for (int16_t v : {left, int16_t{-1}}) {
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  const std::string path = (dir.path() / "left.wav").string();
  write_file_bytes(path, std::string(bytes.begin(), bytes.end()));
  WavStream w;
  ASSERT_FALSE(w.open(path));
  float out[8] = {};
  // Asking for 8 gives 3: the count is in frames, so right samples are neither returned nor
  // counted. Mixing the channels would show as well, turning the first value into about 0.25.
  ASSERT_EQ(w.read(out, 8), 3u);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], -1.0f);
  // Full scale is 32768, so 32767 comes out just below 1, at about 0.99997.
  EXPECT_NEAR(out[2], 1.0f, 1e-4);
  EXPECT_EQ(w.read(out, 8), 0u);
}

TEST(WavReader, OpenNamesWhatIsWrongWithThePath) {
  ScopedTempDir dir;
  WavStream missing, folder;
  const auto e1 = missing.open((dir.path() / "none.wav").string());
  ASSERT_TRUE(e1);
  EXPECT_NE(e1->find("cannot open it"), std::string::npos) << *e1;
  const auto e2 = folder.open(dir.path().string());
  ASSERT_TRUE(e2);
  EXPECT_EQ(*e2, "is not a regular file");
  std::string error;
  // The factory reports through its error argument instead of a returned optional, and must pass
  // on the same reason as open.
  EXPECT_FALSE(make_wav_rx_source((dir.path() / "none.wav").string(), 0, error));
  EXPECT_NE(error.find("cannot open it"), std::string::npos) << error;
}

}  // namespace
