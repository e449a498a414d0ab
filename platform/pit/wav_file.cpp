// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pit/wav_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/file/host_file.h"

namespace {

void put16(uint8_t* p, uint16_t v) {
  // Low byte first by shifting, as WAV requires, whatever the host's byte order.
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The RIFF sizes are 32-bit: the file stops before they would wrap.
constexpr uint64_t kMaxData = std::numeric_limits<uint32_t>::max() - WAV_HEADER_BYTES;

}  // namespace

std::array<uint8_t, WAV_HEADER_BYTES> wav_header(int sample_rate, uint32_t data_bytes) {
  std::array<uint8_t, WAV_HEADER_BYTES> h{};
  const auto rate = static_cast<uint32_t>(sample_rate);
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own 8-byte prefix: 44 - 8 = 36, plus the samples.
  put32(&h[4], 36 + data_bytes);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put32(&h[16], 16);  // fmt chunk size
  put16(&h[20], 1);   // PCM
  put16(&h[22], 1);   // mono
  put32(&h[24], rate);
  put32(&h[28], rate * 2);  // bytes per second
  put16(&h[32], 2);         // bytes per frame
  put16(&h[34], 16);        // bits per sample
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], data_bytes);
  return h;
}

std::optional<std::string> wav_create(const std::string& path, int sample_rate, int& fd) {
  if (auto e = create_file(path, fd)) return e;
  const auto h = wav_header(sample_rate, 0);
  if (auto e = write_start(fd, {reinterpret_cast<const char*>(h.data()), h.size()})) {
    ::close(fd);
    // The descriptor is closed by now, so the caller must not be left holding its number.
    fd = -1;
    return e;
  }
  return std::nullopt;
}

bool WavSamples::append(OutputSink& sink, const int16_t* samples, size_t count) {
  // Only whole samples that still fit are taken. data_bytes_ never passes kMaxData, so the
  // subtraction cannot wrap; at the limit count becomes 0 and the call still succeeds.
  count = static_cast<size_t>(std::min<uint64_t>(count, (kMaxData - data_bytes_) / 2));
  std::array<uint8_t, 8192> buf{};
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(count - done, buf.size() / 2);
    for (size_t i = 0; i < n; ++i) put16(&buf[2 * i], static_cast<uint16_t>(samples[done + i]));
    if (!sink.write({buf.data(), 2 * n})) return false;
    done += n;
    // Counted only after the sink took the chunk, so a failed write leaves just the earlier chunks
    // in the total.
    data_bytes_ += 2 * n;
  }
  // One second is two bytes per sample, 96000 bytes at 48000.
  if (data_bytes_ - patched_bytes_ >= static_cast<uint64_t>(2 * sample_rate_)) {
    // The flush comes first because patch takes its size from the sink's file_bytes, not from
    // data_bytes_.
    if (!sink.flush()) return false;
    patch(sink);
  }
  return true;
}

void WavSamples::patch(OutputSink& sink) {
  if (!sink.seekable() || sink.file_bytes() < WAV_HEADER_BYTES) return;
  const auto data = static_cast<uint32_t>(sink.file_bytes() - WAV_HEADER_BYTES);
  const auto h = wav_header(sample_rate_, data);
  size_t done = 0;
  while (done < h.size()) {
    // pwrite leaves the file position alone, so later samples still go at the end; the loop
    // carries on after a short write.
    const ssize_t w = ::pwrite(sink.fd(), h.data() + done, h.size() - done, static_cast<off_t>(done));
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  patched_bytes_ = data;
}

uint64_t WavSamples::cut_back_to(uint64_t file_bytes) {
  if (file_bytes < WAV_HEADER_BYTES) return file_bytes;
  // Clearing the lowest bit drops an odd trailing byte: 145 bytes, 101 of them data, become 144.
  return WAV_HEADER_BYTES + ((file_bytes - WAV_HEADER_BYTES) & ~uint64_t{1});
}

int64_t WavSamples::reached_ns(uint64_t file_bytes) const {
  const uint64_t samples = file_bytes < WAV_HEADER_BYTES ? 0 : (file_bytes - WAV_HEADER_BYTES) / 2;
  // A 96044-byte file holds 48000 samples, which at 48000 per second reach 1,000,000,000 ns.
  return static_cast<int64_t>(samples * 1'000'000'000 / static_cast<uint64_t>(sample_rate_));
}
