// SPDX-License-Identifier: GPL-3.0-or-later
// Reads back a 16-bit mono PCM WAV the speaker rendered, and measures it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

struct Wav {
  uint32_t rate = 0;
  uint32_t riff_size = 0;
  uint32_t data_size = 0;  // as the header says
  size_t file_size = 0;
  std::vector<double> samples;  // the data the header covers, as fractions of full scale
};

// Checks the header with gtest expectations as it reads.
Wav read_wav(const std::filesystem::path& path);
double rms(const std::vector<double>& s, size_t from, size_t to);
// Sign changes with hysteresis around zero, so ripple near a crossing counts once.
size_t zero_crossings(const std::vector<double>& s, size_t from, size_t to, double threshold);
// Power of one frequency over a stretch (Goertzel), normalised to amplitude.
double amplitude_at(const std::vector<double>& s, size_t from, size_t to, double hz, double rate);
