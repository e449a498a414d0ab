// SPDX-License-Identifier: GPL-3.0-or-later
// Generated Morse audio for the tone detector's tests and benchmark: traffic
// of made-up stations keyed with 5 ms raised-cosine edges, at a chosen rate,
// with white noise at a chosen SNR, timing jitter, fading, a neighbour
// station, drift, a lossy codec's artefacts. SNR is the key-down carrier power (A^2/2, averaged over the
// file when it fades) over the noise power in 2500 Hz (sigma^2 * 2500 / (rate/2)).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How the sender times its keying beyond the plain speed: a hand key's
// weight and gaps drawn afresh for every element, a semi-automatic key's long
// dahs, Farnsworth spacing, and a speed that wanders, steps or ramps. Lengths
// in dits of the speed at that point of the text. The defaults are machine
// keying: dahs of 3, letter gaps of 3, word gaps of 7.
struct CwFist {
  double dah_min = 3, dah_max = 3;        // each dah drawn from this range
  double dah_spread = 0;                  // and scattered by this share (on top of jitter)
  double letter_min = 3, letter_max = 3;  // each gap between letters
  double word_min = 7, word_max = 7;      // each gap between words
  double wander = 0;                      // the speed wanders smoothly up to +- this share over the text
  int farnsworth_wpm = 0;                 // 0: none; else letter and word gaps as at this overall speed
  int end_wpm = 0;                        // 0: the speed stays; else it steps to this half-way, or ramps to it
  bool ramp = false;
};

struct CwSignalParams {
  std::string text;
  int wpm = 25;
  double rate_hz = 8000;
  double tone_hz = 700;
  double snr_db = 200;  // 200: no noise
  double jitter = 0;    // standard deviation of every element and gap, as a share of it
  CwFist fist;
  enum class Fading { none, rayleigh, sine } fading = Fading::none;
  double fade_hz = 0;              // Rayleigh: Doppler spread; sine: the fade's rate
  double fade_depth_db = 20;       // sine: from peak to trough
  double drift_hz = 0;             // tone change from the start of the keying to its end
  double neighbour_offset_hz = 0;  // 0: no neighbour; else its tone is tone_hz + this
  double neighbour_db = -6;        // its power against the wanted signal's
  std::string neighbour_text;
  // A lossy codec's artefacts, modelled: noise this many dB under each 20 ms
  // frame's level, spread over that frame and the one either side (a
  // transform codec's quantisation noise and its pre-echo into the gaps
  // around a mark). 0: none.
  double smear_db = 0;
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

// The key-down intervals of params' text alone (seconds from the first
// key-down), as make_cw_signal keys them.
std::vector<std::pair<double, double>> cw_keying(const CwSignalParams& params);

// The keying a tracking receiver is measured on, by name: machine keying at
// 15 to 45 wpm, a good and a poor hand fist, a semi-automatic key, Farnsworth
// spacing, speed steps and a ramp, jitter. Text, SNR and seed are the caller's.
struct CwKeyingCondition {
  const char* name;
  CwSignalParams params;
};
std::vector<CwKeyingCondition> cw_keying_conditions();

// The dots and dashes of a letter, digit or / ? =, or nullptr.
const char* keyed_code_of(char c);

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
