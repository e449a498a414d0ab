// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio_in/wav_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Checks a WAV header and then streams its samples as floats. WavStream::open reads the start of
// the file and has wav_parse_header walk the chunks to find the format and the first sample.
// Sample bytes caught by that first read stay in bytes_, with taken_ marking how far they are
// used, and read drains them before going back to the file. The format checks made at open are
// what let read compute frame sizes without checking again.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

// Returns nullopt on success. On failure out may be partly filled, so use it only after success.
// In a plain file the format chunk's body starts at 20 and the samples at 44.
std::optional<std::string> wav_parse_header(std::span<const uint8_t> head, uint64_t file_size, WavFormat& out) {
  out = {};
  if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0) {
    return "is not a WAV file";
  }
  bool have_fmt = false;
  size_t pos = 12;
  for (;;) {
    // Running out of bytes in a head of full size means the header is too long; in a shorter one,
    // the file itself ended.
    if (pos + 8 > head.size()) {
      if (head.size() >= kWavHeaderMaxBytes) return "has a header larger than 1 MiB";
      return have_fmt ? "is truncated: it ends before its samples" : "is truncated: it ends inside its header";
    }
    const uint8_t* chunk = head.data() + pos;
    const uint32_t size = le32(chunk + 4);
    const size_t body = pos + 8;
    if (std::memcmp(chunk, "data", 4) == 0) {
      // Besides giving the reason, this keeps frame_bytes from being 0 in the division below.
      if (!have_fmt) return "has its samples before their format (no fmt chunk)";
      const uint64_t frame_bytes = static_cast<uint64_t>(out.channels) * (out.bits / 8u);
      uint64_t bytes = size;
      // Compared first, because the unsigned subtraction would wrap if the file were shorter than
      // body.
      const uint64_t left = file_size > body ? file_size - body : 0;
      // Writers that stream leave the size at 0 or all ones: the samples run to the end.
      if (size == 0 || size == 0xFFFFFFFFu) bytes = left;
      else if (bytes > left) {
        return "is truncated: its header promises " + std::to_string(bytes) + " bytes of samples, the file holds " +
               std::to_string(left);
      }
      out.data_offset = body;
      // A partial frame at the end is dropped: 10 bytes of 4-byte frames count as 2.
      out.frames = bytes / frame_bytes;
      if (out.frames == 0) return "holds no samples";
      return std::nullopt;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return "has a format chunk too short to read";
      // The test above covers the size the chunk claims, this one the bytes really present.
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
      if (tag != kFormatPcm)
        return "is not PCM (format " + std::to_string(tag) + "); only 8- or 16-bit PCM can be read";
      if (out.channels == 0) return "has 0 channels";
      if (out.bits != 8 && out.bits != 16) {
        return "holds " + std::to_string(out.bits) + "-bit samples; only 8- or 16-bit PCM can be read";
      }
      if (out.rate_hz < kWavMinRateHz || out.rate_hz > kWavMaxRateHz) {
        return "has a sample rate of " + std::to_string(out.rate_hz) + " Hz; it must be 4000 to 384000";
      }
      // read steps by channels times sample bytes, 4 for 16-bit stereo, so a file with padded
      // frames would be read out of step.
      if (align != out.channels * (out.bits / 8)) return "has a block size that does not fit its channels";
      have_fmt = true;
    }
    // Chunks are padded to an even length.
    const uint64_t next = static_cast<uint64_t>(body) + size + (size & 1u);
    // Kept in 64 bits, so a chunk size near 4 GiB cannot wrap back into the header. An odd size of
    // 5 advances 14 bytes: 8 of chunk header, 5 of body, 1 of padding.
    if (next > kWavHeaderMaxBytes) {
      return next > file_size ? "is truncated: it ends inside its header" : "has a header larger than 1 MiB";
    }
    pos = static_cast<size_t>(next);
  }
}

// Expects a fresh stream, since frames_read_ is not reset here.
std::optional<std::string> WavStream::open(const std::string& path) {
  std::string why;
  file_ = HostFile::open_read(path, FileKinds::regular_only, &why);
  if (!file_.is_open()) return why;
  // An unknown size counts as 0, so nothing is read and the file is refused as not a WAV file.
  const uint64_t size = file_.size_bytes().value_or(0);
  // The header is read whole (at most kWavHeaderMaxBytes); what follows it in
  // that first read is the start of the samples.
  bytes_.resize(static_cast<size_t>(std::min<uint64_t>(kWavHeaderMaxBytes, size)));
  size_t got = 0;
  while (got < bytes_.size()) {
    const ssize_t n = file_.read_some(std::span<uint8_t>(bytes_).subspan(got));
    if (n < 0) return std::string("cannot read it: ") + std::strerror(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes_.resize(got);
  if (auto error = wav_parse_header(bytes_, size, format_)) return error;
  taken_ = static_cast<size_t>(std::min<uint64_t>(format_.data_offset, bytes_.size()));
  return std::nullopt;
}

size_t WavStream::read(float* out, size_t max) {
  if (!file_.is_open() || frames_read_ >= format_.frames || max == 0) return 0;
  const size_t frame_bytes = static_cast<size_t>(format_.channels) * (format_.bits / 8u);
  const uint64_t left = format_.frames - frames_read_;
  // At most 64 KiB of frames per call, 16384 for 16-bit stereo, so getting fewer than max does not
  // mean the end.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(left, std::min<size_t>(max, (64u << 10) / frame_bytes)));
  // Whole frames are taken from the bytes read so far, topped up from the file.
  if (bytes_.size() - taken_ < want * frame_bytes) {
    // Moves the unused tail, perhaps ending in a split frame, to the front so that new bytes join
    // on to it. The tail is shorter than what is wanted, so the resize below grows the buffer.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(taken_));
    taken_ = 0;
    const size_t have = bytes_.size();
    bytes_.resize(want * frame_bytes);
    size_t got = have;
    while (got < bytes_.size()) {
      const ssize_t n = file_.read_some(std::span<uint8_t>(bytes_).subspan(got));
      if (n <= 0) break;  // the end, or an error: the file ends here
      got += static_cast<size_t>(n);
    }
    bytes_.resize(got);
  }
  const size_t frames = std::min(want, (bytes_.size() - taken_) / frame_bytes);
  if (frames == 0) {
    // Marks the stream as finished, so later calls return 0 without touching the file.
    frames_read_ = format_.frames;
    return 0;
  }
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* p = bytes_.data() + taken_ + i * frame_bytes;
    // 8-bit samples are unsigned around 128, so 0 becomes -1 and 128 becomes 0; 16-bit ones are
    // signed. p points at the first channel of each frame.
    out[i] = format_.bits == 8 ? (static_cast<float>(p[0]) - 128.0f) / 128.0f
                               : static_cast<float>(static_cast<int16_t>(le16(p))) / 32768.0f;
  }
  taken_ += frames * frame_bytes;
  frames_read_ += frames;
  return frames;
}
