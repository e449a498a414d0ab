// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the WAV reader that wav: receive lines and --decode go through: any
// bytes must parse or give a one-line reason, and what parses must describe
// samples that lie inside the file; reading them through the stream and the
// tone detector must stay in bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "dsp/tone_detector.h"
#include "platform/audio_in/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  WavFormat f;
  if (auto error = wav_parse_header(bytes, size, f)) {
    if (error->empty() || error->find('\n') != std::string::npos) std::abort();
    return 0;
  }
  const uint64_t frame_bytes = static_cast<uint64_t>(f.channels) * (f.bits / 8u);
  if (f.channels == 0 || (f.bits != 8 && f.bits != 16) || f.rate_hz < kWavMinRateHz || f.rate_hz > kWavMaxRateHz) {
    std::abort();
  }
  if (f.frames == 0 || f.data_offset + f.frames * frame_bytes > size) std::abort();

  // The same bytes as a file, played through the stream and the detector.
  char path[] = "/tmp/fuzz_wav_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
  ::close(fd);
  if (written) {
    WavStream w;
    if (!w.open(path)) {
      ToneDetector detector(w.format().rate_hz);
      std::vector<float> block(512);
      std::vector<ToneEdge> edges;
      uint64_t total = 0;
      for (size_t n; (n = w.read(block.data(), block.size())) > 0;) {
        for (size_t i = 0; i < n; ++i) {
          if (!(block[i] >= -1.0f && block[i] <= 1.0f)) std::abort();
        }
        detector.feed(block.data(), n, edges);
        total += n;
      }
      if (total != w.format().frames) std::abort();
    }
  }
  ::unlink(path);
  return 0;
}
