// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a receiver's recording as it plays, through libsndfile: WAV of any
// PCM width or floating point, FLAC, Ogg/Vorbis and whatever else libsndfile
// reads, at any rate from 4 to 384 kHz, mono or the first channel of several.
// Samples are read in blocks as they are needed, so a long recording never
// sits in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sf_private_tag;  // libsndfile's SNDFILE

// Where a recording's bytes come from. libsndfile reads them through its
// virtual I/O, seeking as its formats need.
class SoundBytes {
 public:
  virtual ~SoundBytes() = default;
  virtual uint64_t size() const = 0;
  // Up to out.size() bytes from offset; 0 past the end, -1 on a read error.
  virtual int64_t read_at(uint64_t offset, std::span<uint8_t> out) = 0;
};

struct SoundFormat {
  uint32_t rate_hz = 0;
  uint32_t channels = 0;
  uint64_t frames = 0;  // sample frames the recording holds
};

inline constexpr uint32_t kSoundMinRateHz = 4000;
inline constexpr uint32_t kSoundMaxRateHz = 384000;

class SoundStream {
 public:
  SoundStream();
  ~SoundStream();
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  // Opens a regular file and checks it. Gives the reason on failure ("cannot
  // open it: ...", "is not a sound file libsndfile reads: ...").
  std::optional<std::string> open(const std::string& path);
  // Pre: none (any bytes). The same over bytes from elsewhere.
  std::optional<std::string> open(std::unique_ptr<SoundBytes> bytes);

  const SoundFormat& format() const { return format_; }
  // Up to max frames of the first channel, as fractions of full scale within
  // -1 to 1; 0 at the end (or on a read error, which ends the recording early).
  size_t read(float* out, size_t max);

 private:
  struct Io;  // libsndfile's virtual I/O, over bytes_ at pos_
  void close();

  std::unique_ptr<SoundBytes> bytes_;
  uint64_t pos_ = 0;
  sf_private_tag* file_ = nullptr;
  SoundFormat format_;
  uint64_t frames_read_ = 0;
  std::vector<float> frames_;  // one block of interleaved frames
};
