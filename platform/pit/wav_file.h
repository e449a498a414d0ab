// SPDX-License-Identifier: GPL-3.0-or-later
// A 16-bit mono PCM WAV file written as it grows. The header goes out at open
// with zero sizes; the sizes are patched every second of audio and at close,
// and on a fatal signal or SIGTERM from the emergency hook, so the header
// always matches the samples on disk however the program ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

struct WavFile {
  WavFile() = default;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;
  ~WavFile();

  int fd = -1;
  int sample_rate = 48000;
  uint32_t data_bytes = 0;  // sample bytes on disk
  uint32_t patched_bytes = 0;
  bool failed = false;  // a write failed (disk full, size limit): the file stops growing
  int error = 0;        // errno of that write
  int slot = -1;        // where the emergency hook finds the file
};

// Opens (truncating) and writes the header. On failure gives the reason.
std::optional<std::string> wav_open(WavFile& w, const std::string& path, int sample_rate);
// Appends samples. A write that fails or comes up short ends the file at the
// last whole sample written, with its header patched to it (failed is set).
void wav_append(WavFile& w, const int16_t* samples, size_t count);
// Writes the current sizes into the header.
void wav_patch(WavFile& w);
// Patches the sizes and closes.
void wav_close(WavFile& w);

// Async-signal-safe: writes the sizes of every open WAV file into its header.
// Registered as an emergency hook by the first wav_open.
void wav_emergency_patch();
