// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pit/speaker_render.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

// Up to this many in-band odd harmonics the square is summed exactly.
constexpr int kMaxAdditiveHarmonics = 64;

// PolyBLEP residual at phase t (cycles) for a step, dt = frequency / rate.
double poly_blep(double t, double dt) {
  // Just after the step at phase 0 the residual climbs from -1 to 0, so the square, already at 1,
  // starts at 0 and reaches 1 one sample later. With dt 0.1 and phase 0.05, t becomes 0.5 and the
  // result is -0.25, giving 0.75.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  // The sample before the wrap gets the mirror image, rising from 0 to 1, so both sides of the
  // step meet at 0.
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

double square_sample(double phase, double dt, int harmonics) {
  if (harmonics <= kMaxAdditiveHarmonics) {
    // (4/pi) * sum over odd k of sin(k x) / k, the sines by rotation.
    const double x = 2.0 * std::numbers::pi * phase;
    const std::complex<double> z(std::cos(x), std::sin(x));
    const std::complex<double> z2 = z * z;
    std::complex<double> w = z;
    double sum = 0.0;
    for (int i = 0; i < harmonics; ++i) {
      sum += w.imag() / (2 * i + 1);
      // Multiplying by z squared turns the angle kx into (k + 2)x, the next odd harmonic, without
      // another sine call.
      w *= z2;
    }
    return sum * 4.0 / std::numbers::pi;
  }
  double v = phase < 0.5 ? 1.0 : -1.0;
  v += poly_blep(phase, dt);
  // The falling edge at phase 0.5 is shifted to the wrap point, and its residual is subtracted
  // because the step goes down.
  v -= poly_blep(std::fmod(phase + 0.5, 1.0), dt);
  return v;
}

double raised_cosine(double x) { return 0.5 - 0.5 * std::cos(std::numbers::pi * x); }

// The next sample of a voice of hz that sounds while on, at full scale 1.
double voice_sample(ToneVoice& v, int hz, bool on, double rate, double env_step) {
  const double target = (hz > 0 && on) ? 1.0 : 0.0;
  // The envelope moves linearly and is clamped, so it lands exactly on its target; the raised
  // cosine is applied only on output.
  if (v.env != target) v.env = target > v.env ? std::min(1.0, v.env + env_step) : std::max(0.0, v.env - env_step);
  const double out = v.env > 0.0 ? raised_cosine(v.env) * std::sin(2.0 * std::numbers::pi * v.phase) : 0.0;
  if (hz > 0) {
    v.phase += hz / rate;
    v.phase -= std::floor(v.phase);
  }
  return out;
}

// A zero envelope alone is not enough: a voice whose line has just gone on is still at 0 but about
// to sound.
bool voice_quiet(const ToneVoice& v, int hz, bool on) { return v.env <= 0.0 && !(hz > 0 && on); }

}  // namespace

int square_harmonics_in_band(double freq_hz, int sample_rate) {
  if (freq_hz <= 0.0) return 0;
  // At 48000 samples per second hearing sets the limit (20000 against 21600); at 22050 the rate
  // does, at 9922.5 Hz, below half the rate.
  const double cutoff = std::min(HEARING_CUTOFF_HZ, 0.45 * sample_rate);
  if (freq_hz >= cutoff) return 0;
  // Odd harmonics 1, 3, 5 ... below the cut-off.
  const double count = std::floor((cutoff / freq_hz + 1.0) / 2.0);
  // Capped before the cast, since a tiny frequency gives a quotient too large for int.
  return static_cast<int>(std::min(count, 1.0e6));
}

SpeakerRenderer make_speaker_renderer(int sample_rate, int sidetone_hz) {
  SpeakerRenderer r;
  r.sample_rate = sample_rate;
  r.state.sidetone_hz = sidetone_hz;
  return r;
}

void render_frames(SpeakerRenderer& r, int16_t* out, size_t frames) {
  const double rate = r.sample_rate;
  const bool speaker = r.state.sounding;
  const double dt = speaker ? r.state.freq_hz / rate : 0.0;
  const int harmonics = speaker ? square_harmonics_in_band(r.state.freq_hz, r.sample_rate) : 0;
  // At 48000 this is 1/240, so a full edge takes 240 samples.
  const double env_step = 1.0 / (SIDETONE_EDGE_S * rate);
  const SpeakerState& st = r.state;

  for (size_t i = 0; i < frames; ++i) {
    double v = 0.0;
    if (speaker) {
      // The timer keeps counting whether or not the tone is in band.
      if (harmonics > 0) v += SPEAKER_AMPLITUDE * square_sample(r.phase, dt, harmonics);
      r.phase += dt;
      r.phase -= std::floor(r.phase);
    }
    v += SIDETONE_AMPLITUDE * voice_sample(r.side, st.sidetone_hz, st.key_down, rate, env_step);
    v += RX_MONITOR_AMPLITUDE * voice_sample(r.rx, st.rx_monitor_hz, st.rx_down, rate, env_step);
    if (r.fading_out && r.master > 0.0) r.master = std::max(0.0, r.master - env_step);
    const double g = r.fading_out ? raised_cosine(r.master) : 1.0;
    // The peaks leave headroom: a lone speaker harmonic reaches 4/pi, so the sum stays near 0.82
    // of full scale.
    const double s = std::clamp(v * g * 32767.0, -32767.0, 32767.0);
    out[i] = static_cast<int16_t>(std::lround(s));
  }
}

void render_fade_out(SpeakerRenderer& r) { r.fading_out = true; }

bool render_quiet(const SpeakerRenderer& r) {
  if (r.fading_out && r.master <= 0.0) return true;
  // An out-of-band tone counts as quiet although its phase still advances.
  const bool speaker = r.state.sounding && square_harmonics_in_band(r.state.freq_hz, r.sample_rate) > 0;
  return !speaker && voice_quiet(r.side, r.state.sidetone_hz, r.state.key_down) &&
         voice_quiet(r.rx, r.state.rx_monitor_hz, r.state.rx_down);
}

int64_t sample_at_ns(int64_t t_ns, int sample_rate) {
  if (t_ns <= 0) return 0;
  constexpr int64_t kNsPerS = 1'000'000'000;
  // Whole seconds and the remainder are scaled apart to keep the products small: 1.5 s at 48000
  // gives 48000 + 24000 = 72000.
  return (t_ns / kNsPerS) * sample_rate + (t_ns % kNsPerS) * sample_rate / kNsPerS;
}
