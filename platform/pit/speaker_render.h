// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker and the monitor side tone rendered to 16-bit samples.
//
// The speaker is a square wave of the timer's frequency, band-limited to what
// can be heard: a tone whose fundamental lies above the cut-off (the sender's
// 30 kHz key-down pitch, its 60 kHz "silence" divisor) renders as silence, not
// as an alias. Few in-band harmonics are summed one by one; a low tone with
// hundreds of them is a PolyBLEP square (cheap, and its aliases lie far down).
//
// The side tone is a sine that follows the key line, the receive monitor one
// that follows the received line, each with raised-cosine edges, so keying
// them never clicks.
#pragma once

#include <cstddef>
#include <cstdint>

// What the audio follows: the speaker's state, the key line and the received line.
struct SpeakerState {
  bool sounding = false;
  double freq_hz = 0.0;
  bool key_down = false;
  int sidetone_hz = 0;    // the monitor side tone's pitch; 0: none
  bool rx_down = false;   // the received line is keyed
  int rx_monitor_hz = 0;  // the received line's tone; 0: none
};

// A sine that follows a line.
struct ToneVoice {
  double phase = 0.0;  // in cycles [0, 1)
  double env = 0.0;    // edge position, 0 (silent) to 1 (full)
};

struct SpeakerRenderer {
  int sample_rate = 48000;
  SpeakerState state{};

  double phase = 0.0;   // speaker square wave, in cycles [0, 1)
  ToneVoice side;       // the side tone, on the key line
  ToneVoice rx;         // the receive monitor, on the received line
  double master = 1.0;  // output gain, ramped down by a fade-out
  bool fading_out = false;
};

inline constexpr double SPEAKER_AMPLITUDE = 0.25;  // of full scale
inline constexpr double SIDETONE_AMPLITUDE = 0.25;
inline constexpr double RX_MONITOR_AMPLITUDE = 0.25;
inline constexpr double SIDETONE_EDGE_S = 0.005;  // raised-cosine rise and fall, of both tones
inline constexpr double HEARING_CUTOFF_HZ = 20000.0;

SpeakerRenderer make_speaker_renderer(int sample_rate, int sidetone_hz);
void render_frames(SpeakerRenderer& r, int16_t* out, size_t frames);
// Starts a short fade to silence (used before the sound card closes).
void render_fade_out(SpeakerRenderer& r);
// True when everything rendered from now on is zero until the state changes.
bool render_quiet(const SpeakerRenderer& r);

// Band limit of a square wave of f Hz: how many of its odd harmonics lie
// below the cut-off (0: the tone is above hearing).
int square_harmonics_in_band(double freq_hz, int sample_rate);

// Sample index of an interface time, truncated: t_ns * rate / 1e9 without overflow.
int64_t sample_at_ns(int64_t t_ns, int sample_rate);
