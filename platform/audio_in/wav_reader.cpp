#include "platform/audio_in/wav_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

std::optional<std::string> wav_parse_header(std::span<const uint8_t> head, uint64_t file_size, WavFormat& out) {
  out = {};
  if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0) {
    return "is not a WAV file";
  }
  bool have_fmt = false;
  size_t pos = 12;
  for (;;) {
    if (pos + 8 > head.size()) {
      if (head.size() >= kWavHeaderMaxBytes) return "has a header larger than 1 MiB";
      return have_fmt ? "is truncated: it ends before its samples" : "is truncated: it ends inside its header";
    }
    const uint8_t* chunk = head.data() + pos;
    const uint32_t size = le32(chunk + 4);
    const size_t body = pos + 8;
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_fmt) return "has its samples before their format (no fmt chunk)";
      const uint64_t frame_bytes = static_cast<uint64_t>(out.channels) * (out.bits / 8u);
      uint64_t bytes = size;
      const uint64_t left = file_size > body ? file_size - body : 0;
      // Writers that stream leave the size at 0 or all ones: the samples run to the end.
      if (size == 0 || size == 0xFFFFFFFFu) bytes = left;
      else if (bytes > left) {
        return "is truncated: its header promises " + std::to_string(bytes) + " bytes of samples, the file holds " +
               std::to_string(left);
      }
      out.data_offset = body;
      out.frames = bytes / frame_bytes;
      if (out.frames == 0) return "holds no samples";
      return std::nullopt;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return "has a format chunk too short to read";
      if (body + 16 > head.size()) return "is truncated: it ends inside its header";
      const uint8_t* f = head.data() + body;
      uint16_t tag = le16(f);
      out.channels = le16(f + 2);
      out.rate_hz = le32(f + 4);
      const uint16_t align = le16(f + 12);
      out.bits = le16(f + 14);
      if (tag == kFormatExtensible) {
        if (size < 40 || body + 40 > head.size()) return "has an extensible format chunk too short to read";
        tag = le16(f + 24);  // the sub-format's first two bytes name the coding
      }
      if (tag == kFormatFloat) return "holds floating-point samples; only 8- or 16-bit PCM can be read";
      if (tag != kFormatPcm) return "is not PCM (format " + std::to_string(tag) + "); only 8- or 16-bit PCM can be read";
      if (out.channels == 0) return "has 0 channels";
      if (out.bits != 8 && out.bits != 16) {
        return "holds " + std::to_string(out.bits) + "-bit samples; only 8- or 16-bit PCM can be read";
      }
      if (out.rate_hz < kWavMinRateHz || out.rate_hz > kWavMaxRateHz) {
        return "has a sample rate of " + std::to_string(out.rate_hz) + " Hz; it must be 4000 to 384000";
      }
      if (align != out.channels * (out.bits / 8)) return "has a block size that does not fit its channels";
      have_fmt = true;
    }
    // Chunks are padded to an even length.
    const uint64_t next = static_cast<uint64_t>(body) + size + (size & 1u);
    if (next > kWavHeaderMaxBytes) {
      return next > file_size ? "is truncated: it ends inside its header" : "has a header larger than 1 MiB";
    }
    pos = static_cast<size_t>(next);
  }
}

WavStream::~WavStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> WavStream::open(const std::string& path) {
  // Non-blocking open, so a FIFO nobody writes cannot hang us; reads block again.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return std::string("cannot open it: ") + std::strerror(errno);
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::string("cannot read it: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::string("is a directory");
  if (!S_ISREG(st.st_mode)) return std::string("is not a regular file");
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(kWavHeaderMaxBytes, static_cast<uint64_t>(st.st_size))));
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd_, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string("cannot read it: ") + std::strerror(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return wav_parse_header(head, static_cast<uint64_t>(st.st_size), format_);
}

size_t WavStream::read(float* out, size_t max) {
  if (fd_ < 0 || frames_read_ >= format_.frames) return 0;
  const size_t frame_bytes = static_cast<size_t>(format_.channels) * (format_.bits / 8u);
  const uint64_t left = format_.frames - frames_read_;
  size_t frames = static_cast<size_t>(std::min<uint64_t>(left, std::min<size_t>(max, (64u << 10) / frame_bytes)));
  std::vector<uint8_t> buf(frames * frame_bytes);
  const auto offset = static_cast<off_t>(format_.data_offset + frames_read_ * frame_bytes);
  ssize_t n;
  do {
    n = ::pread(fd_, buf.data(), buf.size(), offset);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    frames_read_ = format_.frames;
    return 0;
  }
  frames = static_cast<size_t>(n) / frame_bytes;
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* p = buf.data() + i * frame_bytes;
    out[i] = format_.bits == 8 ? (static_cast<float>(p[0]) - 128.0f) / 128.0f
                               : static_cast<float>(static_cast<int16_t>(le16(p))) / 32768.0f;
  }
  frames_read_ += frames;
  return frames;
}
