// SPDX-License-Identifier: GPL-3.0-or-later
// A 16-bit mono PCM WAV file written as it grows, through an output writer
// (platform/output/output_writer.h). The header goes out at open with zero
// sizes; the sizes are patched on the writer's thread every second of audio
// on disk and when the file is finished (closed, given up, or on a death by
// signal), so the header matches the samples on disk however the program ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/output/output_writer.h"

inline constexpr uint32_t WAV_HEADER_BYTES = 44;

// The header of a file of data_bytes of samples at sample_rate (no
// allocation, no locks).
std::array<uint8_t, WAV_HEADER_BYTES> wav_header(int sample_rate, uint32_t data_bytes);

// Creates (truncating) path without waiting on it and writes the header at
// once. Gives the descriptor, or the reason (a FIFO with no reader, a file
// that would block, a write that fails).
std::optional<std::string> wav_create(const std::string& path, int sample_rate, int& fd);

// The samples' side of a WAV format, on the writer's thread.
class WavSamples {
 public:
  explicit WavSamples(int sample_rate) : sample_rate_(sample_rate) {}
  // Appends samples (the RIFF sizes stop the file at about 12 hours at 48
  // kHz; the rest is dropped). False once the sink gave up.
  bool append(OutputSink& sink, const int16_t* samples, size_t count);
  // Writes the sizes of what is on disk into the header (a regular file).
  void patch(OutputSink& sink);
  // A file cut short ends at its last whole sample.
  static uint64_t cut_back_to(uint64_t file_bytes);
  // The interface time the samples in a file of file_bytes reach.
  int64_t reached_ns(uint64_t file_bytes) const;

 private:
  int sample_rate_;
  uint64_t data_bytes_ = 0;     // handed to the sink
  uint64_t patched_bytes_ = 0;  // in the header
};
