// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the recording reader that wav: receive lines and --decode go
// through, over the fuzzer's bytes by libsndfile's virtual I/O: any bytes
// must open or give a one-line reason; what opens must describe a recording
// the detector can take, and reading it through the stream and the tone
// detector must stay in bounds, within full scale and within its length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dsp/tone_detector.h"
#include "platform/audio_in/sound_file.h"

namespace {

class MemoryBytes final : public SoundBytes {
 public:
  explicit MemoryBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<uint64_t>(out.size(), bytes_.size() - offset);
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return static_cast<int64_t>(n);
  }

 private:
  std::span<const uint8_t> bytes_;
};

// Frames read at most: a header may promise far more than the bytes hold,
// and a compressed format may make many frames of few bytes.
constexpr uint64_t kMaxFrames = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SoundStream s;
  if (auto error = s.open(std::make_unique<MemoryBytes>(std::span<const uint8_t>(data, size)))) {
    if (error->empty() || error->find('\n') != std::string::npos) std::abort();
    return 0;
  }
  const SoundFormat& f = s.format();
  if (f.channels == 0 || f.rate_hz < kSoundMinRateHz || f.rate_hz > kSoundMaxRateHz || f.frames == 0) std::abort();
  ToneDetector detector(f.rate_hz);
  std::vector<float> block(512);
  std::vector<ToneEdge> edges;
  uint64_t total = 0;
  for (size_t n; total < kMaxFrames && (n = s.read(block.data(), block.size())) > 0;) {
    if (n > block.size()) std::abort();
    for (size_t i = 0; i < n; ++i) {
      if (!(block[i] >= -1.0f && block[i] <= 1.0f)) std::abort();
    }
    detector.feed(block.data(), n, edges);
    edges.clear();
    total += n;
  }
  if (total > f.frames) std::abort();
  return 0;
}
