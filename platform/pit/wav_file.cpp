// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pit/wav_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/process/emergency.h"

namespace {

constexpr uint32_t kHeaderBytes = 44;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// No allocation and no locks: the emergency hook builds it too.
std::array<uint8_t, kHeaderBytes> header(int sample_rate, uint32_t data_bytes) {
  std::array<uint8_t, kHeaderBytes> h{};
  const auto rate = static_cast<uint32_t>(sample_rate);
  std::memcpy(&h[0], "RIFF", 4);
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

// Writes as much of the buffer as goes; gives how much did, errno set when short.
size_t write_some(int fd, const uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(w);
  }
  return done;
}

bool pwrite_all(int fd, const uint8_t* p, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return true;
}

// What the emergency hook may touch: the descriptor and the sizes on disk.
struct EmergencySlot {
  std::atomic<int> fd{-1};
  std::atomic<int> sample_rate{0};
  std::atomic<uint32_t> data_bytes{0};
};
std::array<EmergencySlot, 4> g_slots;

int claim_slot(const WavFile& w) {
  static const bool registered = (emergency_register(wav_emergency_patch), true);
  (void)registered;
  for (size_t i = 0; i < g_slots.size(); ++i) {
    if (g_slots[i].fd.load() >= 0) continue;
    // The sizes before the descriptor: the hook never sees a slot half filled.
    g_slots[i].sample_rate.store(w.sample_rate);
    g_slots[i].data_bytes.store(0);
    g_slots[i].fd.store(w.fd);
    return static_cast<int>(i);
  }
  return -1;
}

void release_slot(WavFile& w) {
  if (w.slot >= 0) g_slots[static_cast<size_t>(w.slot)].fd.store(-1);
  w.slot = -1;
}

}  // namespace

WavFile::~WavFile() { wav_close(*this); }

std::optional<std::string> wav_open(WavFile& w, const std::string& path, int sample_rate) {
  wav_close(w);
  w.sample_rate = sample_rate;
  w.data_bytes = w.patched_bytes = 0;
  w.failed = false;
  w.error = 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  const auto h = header(sample_rate, 0);
  if (write_some(fd, h.data(), h.size()) != h.size()) {
    const int err = errno ? errno : EIO;
    ::close(fd);
    return std::string(std::strerror(err));
  }
  w.fd = fd;
  w.slot = claim_slot(w);
  return std::nullopt;
}

void wav_append(WavFile& w, const int16_t* samples, size_t count) {
  if (w.fd < 0 || w.failed) return;
  // The RIFF sizes are 32-bit: stop before they would wrap (about 12 hours at 48 kHz).
  constexpr uint32_t kMaxData = std::numeric_limits<uint32_t>::max() - kHeaderBytes;
  const size_t room = (kMaxData - w.data_bytes) / 2;
  if (count > room) count = room;
  std::array<uint8_t, 4096> buf{};
  size_t done = 0;
  while (done < count) {
    const size_t n = std::min(count - done, buf.size() / 2);
    for (size_t i = 0; i < n; ++i) put16(&buf[2 * i], static_cast<uint16_t>(samples[done + i]));
    const size_t written = write_some(w.fd, buf.data(), 2 * n);
    if (written != 2 * n) {
      // The file ends at the last whole sample, its header saying so.
      w.failed = true;
      w.error = errno ? errno : EIO;
      w.data_bytes += static_cast<uint32_t>(written & ~size_t{1});
      // A file that cannot be cut keeps a stray byte after the data the header counts.
      (void)!::ftruncate(w.fd, static_cast<off_t>(kHeaderBytes + w.data_bytes));
      wav_patch(w);
      return;
    }
    done += n;
    w.data_bytes += static_cast<uint32_t>(2 * n);
    if (w.slot >= 0) g_slots[static_cast<size_t>(w.slot)].data_bytes.store(w.data_bytes);
  }
  if (w.data_bytes - w.patched_bytes >= static_cast<uint32_t>(2 * w.sample_rate)) wav_patch(w);
}

void wav_patch(WavFile& w) {
  if (w.fd < 0) return;
  if (w.slot >= 0) g_slots[static_cast<size_t>(w.slot)].data_bytes.store(w.data_bytes);
  const auto h = header(w.sample_rate, w.data_bytes);
  pwrite_all(w.fd, h.data(), h.size(), 0);
  w.patched_bytes = w.data_bytes;
}

void wav_close(WavFile& w) {
  if (w.fd < 0) return;
  wav_patch(w);
  release_slot(w);
  ::close(w.fd);
  w.fd = -1;
}

void wav_emergency_patch() {
  for (EmergencySlot& s : g_slots) {
    const int fd = s.fd.load();
    if (fd < 0) continue;
    const auto h = header(s.sample_rate.load(), s.data_bytes.load());
    pwrite_all(fd, h.data(), h.size(), 0);
  }
}
