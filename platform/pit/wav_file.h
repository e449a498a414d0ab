// A 16-bit mono PCM WAV file written as it grows. The header goes out at open
// with zero sizes; the sizes are patched every second of audio and at close,
// so a run that dies leaves a file that plays up to its last patch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct WavFile {
  std::unique_ptr<std::FILE, FileCloser> file;
  int sample_rate = 48000;
  uint32_t data_bytes = 0;
  uint32_t patched_bytes = 0;
  bool failed = false;        // a write failed (disk full): the file stops growing
};

// Opens (truncating) and writes the header. On failure gives the reason.
std::optional<std::string> wav_open(WavFile& w, const std::string& path, int sample_rate);
void wav_append(WavFile& w, const int16_t* samples, size_t count);
// Writes the current sizes into the header and flushes.
void wav_patch(WavFile& w);
// Patches the sizes and closes.
void wav_close(WavFile& w);
