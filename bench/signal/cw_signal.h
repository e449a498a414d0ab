// SPDX-License-Identifier: GPL-3.0-or-later
// Generated Morse audio for the tone detector's tests and benchmark: traffic
// of made-up stations keyed with 5 ms raised-cosine edges, at a chosen rate,
// with white noise at a chosen SNR, timing jitter, fading, a neighbour
// station, drift. SNR is the key-down carrier power (A^2/2, averaged over the
// file when it fades) over the noise power in 2500 Hz (sigma^2 * 2500 / (rate/2)).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CwSignalParams {
  std::string text;
  int wpm = 25;
  double rate_hz = 8000;
  double tone_hz = 700;
  double snr_db = 200;  // 200: no noise
  double jitter = 0;    // standard deviation of every element and gap, as a share of it
  enum class Fading { none, rayleigh, sine } fading = Fading::none;
  double fade_hz = 0;              // Rayleigh: Doppler spread; sine: the fade's rate
  double fade_depth_db = 20;       // sine: from peak to trough
  double drift_hz = 0;             // tone change from the start of the keying to its end
  double neighbour_offset_hz = 0;  // 0: no neighbour; else its tone is tone_hz + this
  double neighbour_db = -6;        // its power against the wanted signal's
  std::string neighbour_text;
  double lead_s = 1.0;  // noise before the keying
  double tail_s = 1.0;  // and after it
  uint64_t seed = 1;
};

struct KeyedEdge {
  double at_s;  // the middle of the edge's rise or fall
  bool level;
};

struct CwSignal {
  std::vector<float> samples;    // peak at most 0.9 of full scale
  std::vector<KeyedEdge> edges;  // of the wanted signal
  double length_s = 0;
};

CwSignal make_cw_signal(const CwSignalParams& params);

// Traffic of at least min_chars characters: calls, reports, names, places,
// rigs, from the seed alone. Made-up call signs only (Q prefixes).
std::string traffic_text(uint64_t seed, size_t min_chars);

// Upper-cased, runs of blanks as one blank, no blanks at either end.
std::string normalise_copy(const std::string& s);
// Character error rate: edit distance between the normalised texts over the
// normalised truth's length.
double character_error_rate(const std::string& truth, const std::string& copy);

// A 16-bit mono PCM WAV of the samples. Gives false if it cannot be written.
bool write_wav16(const std::string& path, const std::vector<float>& samples, int rate_hz);
