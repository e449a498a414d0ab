// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a receiver's audio from a WAV file as it plays: 8- or 16-bit PCM, any
// rate from 4 to 384 kHz, mono or the left channel of several. The header is
// checked whole at open; samples are read in blocks as they are needed, so a
// long recording never sits in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file/host_file.h"

struct WavFormat {
  uint32_t rate_hz = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint64_t data_offset = 0;  // where the samples start in the file
  uint64_t frames = 0;       // sample frames the file holds
};

inline constexpr size_t kWavHeaderMaxBytes = 1u << 20;
inline constexpr uint32_t kWavMinRateHz = 4000;
inline constexpr uint32_t kWavMaxRateHz = 384000;

// Pre: none (any bytes). head is the start of a file of file_size bytes (at
// most kWavHeaderMaxBytes of it). Gives the reason when it is not a WAV file
// this reader can play.
std::optional<std::string> wav_parse_header(std::span<const uint8_t> head, uint64_t file_size, WavFormat& out);

class WavStream {
 public:
  // Opens (a regular file only) and checks it. Gives the reason on failure.
  std::optional<std::string> open(const std::string& path);
  const WavFormat& format() const { return format_; }
  // Up to max frames of the first channel, as fractions of full scale; 0 at
  // the end (or on a read error, which ends the file early).
  size_t read(float* out, size_t max);

 private:
  HostFile file_;
  WavFormat format_;
  uint64_t frames_read_ = 0;
  std::vector<uint8_t> bytes_;  // read from the file, not yet taken as samples
  size_t taken_ = 0;            // of bytes_
};
