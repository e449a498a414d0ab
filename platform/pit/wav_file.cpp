#include "platform/pit/wav_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kHeaderBytes = 44;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::array<uint8_t, kHeaderBytes> header(int sample_rate, uint32_t data_bytes) {
  std::array<uint8_t, kHeaderBytes> h{};
  const auto rate = static_cast<uint32_t>(sample_rate);
  std::memcpy(&h[0], "RIFF", 4);
  put32(&h[4], 36 + data_bytes);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put32(&h[16], 16);        // fmt chunk size
  put16(&h[20], 1);         // PCM
  put16(&h[22], 1);         // mono
  put32(&h[24], rate);
  put32(&h[28], rate * 2);  // bytes per second
  put16(&h[32], 2);         // bytes per frame
  put16(&h[34], 16);        // bits per sample
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], data_bytes);
  return h;
}

bool write_all(std::FILE* f, const void* p, size_t n) { return std::fwrite(p, 1, n, f) == n; }

}  // namespace

std::optional<std::string> wav_open(WavFile& w, const std::string& path, int sample_rate) {
  w = WavFile{};
  w.sample_rate = sample_rate;
  errno = 0;
  w.file.reset(std::fopen(path.c_str(), "wb"));
  if (!w.file) return std::string(std::strerror(errno ? errno : EIO));
  const auto h = header(sample_rate, 0);
  if (!write_all(w.file.get(), h.data(), h.size()) || std::fflush(w.file.get()) != 0) {
    const int err = errno ? errno : EIO;
    w.file.reset();
    return std::string(std::strerror(err));
  }
  return std::nullopt;
}

void wav_append(WavFile& w, const int16_t* samples, size_t count) {
  if (!w.file || w.failed) return;
  // The RIFF sizes are 32-bit: stop before they would wrap (about 12 hours at 48 kHz).
  constexpr uint32_t kMaxData = std::numeric_limits<uint32_t>::max() - kHeaderBytes;
  const size_t room = (kMaxData - w.data_bytes) / 2;
  if (count > room) count = room;
  std::array<uint8_t, 2048> buf{};
  size_t done = 0;
  while (done < count) {
    const size_t n = std::min(count - done, buf.size() / 2);
    for (size_t i = 0; i < n; ++i) put16(&buf[2 * i], static_cast<uint16_t>(samples[done + i]));
    if (!write_all(w.file.get(), buf.data(), 2 * n)) {
      w.failed = true;
      return;
    }
    done += n;
    w.data_bytes += static_cast<uint32_t>(2 * n);
  }
  if (w.data_bytes - w.patched_bytes >= static_cast<uint32_t>(2 * w.sample_rate)) wav_patch(w);
}

void wav_patch(WavFile& w) {
  if (!w.file) return;
  std::FILE* f = w.file.get();
  const long end = std::ftell(f);
  const auto h = header(w.sample_rate, w.data_bytes);
  if (std::fseek(f, 0, SEEK_SET) == 0) {
    write_all(f, h.data(), h.size());
    std::fseek(f, end, SEEK_SET);
  }
  std::fflush(f);
  w.patched_bytes = w.data_bytes;
}

void wav_close(WavFile& w) {
  if (!w.file) return;
  wav_patch(w);
  w.file.reset();
}
