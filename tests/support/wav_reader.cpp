// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/wav_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

namespace {

// Turns a WAV with a plain 44-byte header into samples between -1 and 1, then measures stretches
// of them. Header mismatches are recorded as test failures without stopping the read, so the
// caller still gets the fields. The measuring functions take half-open ranges, from included and
// to excluded, and do not check them against the vector's size.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

}  // namespace

Wav read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav w;
  w.file_size = b.size();
  // The fixed offsets below reach byte 43, so a shorter file returns with only file_size set.
  if (b.size() < 44) {
    ADD_FAILURE() << "no WAV header in " << path;
    return w;
  }
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le16(b, 20), 1) << "PCM";
  EXPECT_EQ(le16(b, 22), 1) << "mono";
  EXPECT_EQ(le16(b, 34), 16) << "bits per sample";
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  w.rate = le32(b, 24);
  EXPECT_EQ(le32(b, 28), w.rate * 2) << "bytes per second";
  w.riff_size = le32(b, 4);
  w.data_size = le32(b, 40);
  EXPECT_EQ(w.riff_size, w.data_size + 36);
  EXPECT_LE(w.data_size + 44, b.size());
  // The shorter of the header's size and the real file ends the loop, and an odd last byte is
  // dropped: data_size 5 gives two samples.
  for (size_t i = 44; i + 1 < 44 + size_t{w.data_size} && i + 1 < b.size(); i += 2) {
    w.samples.push_back(static_cast<int16_t>(le16(b, i)) / 32768.0);
  }
  return w;
}

double rms(const std::vector<double>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += s[i] * s[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

size_t zero_crossings(const std::vector<double>& s, size_t from, size_t to, double threshold) {
  size_t count = 0;
  int sign = 0;
  for (size_t i = from; i < to; ++i) {
    // Values within the threshold count as 0 and leave the last sign standing: at 0.1, the run
    // 0.5, 0.05, -0.05, -0.5 counts one crossing.
    const int now = s[i] > threshold ? 1 : s[i] < -threshold ? -1 : 0;
    if (now != 0 && sign != 0 && now != sign) ++count;
    if (now != 0) sign = now;
  }
  return count;
}

double amplitude_at(const std::vector<double>& s, size_t from, size_t to, double hz, double rate) {
  const double w = 2 * std::numbers::pi * hz / rate;
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    re += s[i] * std::cos(w * static_cast<double>(i));
    im += s[i] * std::sin(w * static_cast<double>(i));
  }
  // Over whole cycles a sine of amplitude A sums to A * N / 2, hence the factor 2 / N; the range
  // must not be empty.
  return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}
