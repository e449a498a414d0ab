// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings for the reader's tests, written with libsndfile itself: any of
// its formats, the first channel given, the others filled with their own
// signal so a reader that takes the wrong channel (or mixes them) shows.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

// format: SF_FORMAT_* major | subtype. Channels after the first carry
// other[i] (or, without it, the first channel inverted at a quarter of its level).
inline bool write_sound(const std::string& path, int format, int rate_hz, int channels, const std::vector<float>& first,
                        const std::vector<float>& other = {}) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  // Floats beyond full scale are written as they are, not clipped.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
  std::vector<float> frames(first.size() * static_cast<size_t>(channels));
  for (size_t i = 0; i < first.size(); ++i) {
    frames[i * static_cast<size_t>(channels)] = first[i];
    for (int c = 1; c < channels; ++c) {
      frames[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          i < other.size() ? other[i] : -0.25f * first[i];
    }
  }
  const auto n = static_cast<sf_count_t>(first.size());
  const bool ok = sf_writef_float(f, frames.data(), n) == n;
  return sf_close(f) == 0 && ok;
}

// What libsndfile itself says about the file at path when it cannot open it
// (empty when it can).
inline std::string sndfile_reason(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f) {
    sf_close(f);
    return {};
  }
  std::string why = sf_strerror(nullptr);
  while (!why.empty() && (why.back() == '.' || why.back() == '\n' || why.back() == ' ')) why.pop_back();
  return why;
}
