// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/signal/cw_signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>

#include "platform/serial/rx_sources.h"
#include "platform/serial/split_mix.h"

// Turns a text and a seed into keyed Morse audio and scores a decoder's copy of it. Key-down
// intervals come first; make_cw_signal then shapes them with an Envelope, adds fading, drift, a
// neighbour, noise and codec smear in that order, and scales the sum to floats. One generator runs
// through all those steps, so an added or reordered draw changes everything drawn after it.
// cw_keying seeds its own generator alike and keys first, which is why its intervals match the
// audio's. Characters without a code here are skipped in the keying and in the count that measures
// progress.
const char* keyed_code_of(char c) {
  const bool keyed =
      (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '?' || c == '=';
  return keyed ? morse_code_of(c) : nullptr;
}

namespace {

// Key-down intervals of a text, in seconds from 0, with jitter on every
// element and gap and the fist's own timing. Machine keying draws nothing but
// the jitter, in the same order as ever.
std::vector<std::pair<double, double>> keying(const std::string& text, int wpm, double jitter, const CwFist& fist,
                                              std::mt19937_64& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // A share of 0 draws nothing, so switching jitter off leaves the generator untouched. The clamp
  // keeps every length positive: a share of 0.2 and a draw of -3 would give 0.4 and is held at
  // 0.5.
  auto spread = [&](double share) { return share > 0 ? std::clamp(1.0 + share * n(rng), 0.5, 1.5) : 1.0; };
  // Equal bounds also draw nothing, which keeps machine keying free of extra draws.
  auto pick = [&](double lo, double hi) { return lo < hi ? lo + (hi - lo) * u(rng) : lo; };
  const bool plain_gaps = fist.letter_min == 3 && fist.letter_max == 3 && fist.word_min == 7 && fist.word_max == 7;
  double phase1 = 0, phase2 = 0;
  if (fist.wander > 0) {
    phase1 = 2 * std::numbers::pi * u(rng);
    phase2 = 2 * std::numbers::pi * u(rng);
  }
  // Only keyed characters count, so progress runs from 0 up to just under 1 and blanks do not
  // advance it.
  size_t total = 0;
  for (char c : text) total += keyed_code_of(c) ? 1 : 0;
  // The dit at a share of the way through the text.
  auto dit_at = [&](double progress) {
    double w = wpm;
    // Without ramp the change comes at the first character with half the text behind it. With
    // ramp, 18 to 28 wpm is at 23 half-way.
    if (fist.end_wpm > 0) w = fist.ramp ? wpm + (fist.end_wpm - wpm) * progress : progress < 0.5 ? wpm : fist.end_wpm;
    // A standard word is 50 dits, so a dit lasts 60 / (50 w) seconds: 48 ms at 25 wpm.
    double d = 1.2 / w;
    if (fist.wander > 0) {
      const double x = 2 * std::numbers::pi * progress;
      // The weights 0.6 and 0.4 add up to 1, so the speed stays within the wander share; a share
      // under 1 keeps the divisor positive.
      d /= 1 + fist.wander * (0.6 * std::sin(1.5 * x + phase1) + 0.4 * std::sin(3.7 * x + phase2));
    }
    return d;
  };
  // Farnsworth: the time added to a standard word to bring it down to the
  // overall speed, spread over its 19 dits of letter and word gap.
  auto gap_unit = [&](double dit) {
    if (fist.farnsworth_wpm <= 0) return dit;
    const double c = 1.2 / dit, s = fist.farnsworth_wpm;
    // The other 31 dits of the word stay at character speed c, and 31 * 1.2 is the 37.2. For 20/8
    // this gives (1200 - 297.6) / 160 / 19, about 0.297 s against a dit of 0.06 s. With s equal to
    // c it comes out as the plain dit.
    return (60 * c - 37.2 * s) / (s * c) / 19;
  };
  std::vector<std::pair<double, double>> marks;
  double t = 0, char_end = 0;
  bool after_char = false;
  size_t done = 0;
  for (char c : text) {
    const double dit = dit_at(total ? static_cast<double>(done) / static_cast<double>(total) : 0.0);
    if (c == ' ') {
      if (after_char) {
        // With the three after the character: seven.
        if (plain_gaps) t += 4 * gap_unit(dit) * spread(jitter);
        else t = char_end + pick(fist.word_min, fist.word_max) * gap_unit(dit) * spread(jitter);
      }
      // Cleared so that a run of blanks makes one word gap, and blanks before the first character
      // make none.
      after_char = false;
      continue;
    }
    const char* code = keyed_code_of(c);
    if (!code) continue;
    ++done;
    for (const char* e = code; *e; ++e) {
      if (e != code) t += dit * spread(jitter);
      const double l = *e == '-' ? pick(fist.dah_min, fist.dah_max) * dit * spread(jitter) * spread(fist.dah_spread)
                                 : dit * spread(jitter);
      marks.emplace_back(t, t + l);
      t += l;
    }
    char_end = t;
    t += pick(fist.letter_min, fist.letter_max) * gap_unit(dit) * spread(jitter);
    after_char = true;
  }
  return marks;
}

// Envelope 0..1 of a keying with raised-cosine edges of rise_s, at time t.
struct Envelope {
  // In time order and in the same seconds as the t given to at.
  std::vector<std::pair<double, double>> marks;
  double rise_s;
  // Moves forward only, so at must be called with times that never go back. Each signal needs its
  // own Envelope for the same reason.
  size_t cursor = 0;
  double at(double t) {
    while (cursor < marks.size() && marks[cursor].second + rise_s / 2 < t) ++cursor;
    if (cursor >= marks.size()) return 0;
    const auto [on, off] = marks[cursor];
    auto ramp = [&](double x) {  // 0 before -rise/2, 1 after +rise/2
      if (x <= -rise_s / 2) return 0.0;
      if (x >= rise_s / 2) return 1.0;
      // Gives 0.5 at x = 0: the nominal edge is the half-amplitude point, which is what the
      // reported edge times refer to.
      return 0.5 - 0.5 * std::cos(std::numbers::pi * (x + rise_s / 2) / rise_s);
    };
    // The smaller ramp wins, so a mark shorter than the rise time peaks below 1 instead of jumping
    // between its two edges.
    return std::min(ramp(t - on), ramp(off - t));
  }
};

using Rng = SplitMix64;

std::string call_sign(Rng& r) {
  std::string c = "Q";
  c += static_cast<char>('A' + r.below(26));
  c += static_cast<char>('0' + r.below(10));
  const size_t letters = 1 + r.below(3);
  for (size_t i = 0; i < letters; ++i) c += static_cast<char>('A' + r.below(26));
  if (r.below(8) == 0) c += "/P";
  return c;
}

}  // namespace

std::string traffic_text(uint64_t seed, size_t min_chars) {
  static constexpr std::array<const char*, 10> names = {"JIM", "ANNA", "TOM",  "EVA",  "BOB",
                                                        "KAI", "LENA", "PETE", "RUTH", "SAM"};
  static constexpr std::array<const char*, 8> qths = {"OAKDALE",  "RIVERTON",   "HILLVIEW", "SEABROOK",
                                                      "MILLTOWN", "NORTHFIELD", "LAKEVIEW", "FERNWOOD"};
  static constexpr std::array<const char*, 6> rigs = {"HOMEBREW", "KX1", "TS50", "FT7", "IC7", "QRP KIT"};
  static constexpr std::array<const char*, 6> ants = {"DIPOLE", "VERTICAL", "LOOP", "LONG WIRE", "3 EL YAGI", "INV V"};
  static constexpr std::array<const char*, 7> rsts = {"599", "579", "589", "569", "559", "449", "339"};
  static constexpr std::array<const char*, 6> wx = {"SUNNY", "RAIN", "CLOUDY", "COLD 2C", "WARM 25C", "WINDY"};
  // The multiplier is odd, so different seeds still give different states after the 64-bit wrap.
  Rng r{seed * 0x9E3779B97F4A7C15ull + 12345};
  std::string out;
  // Whole messages are appended, so the text usually runs past min_chars; a minimum of 0 gives an
  // empty text.
  while (out.size() < min_chars) {
    const std::string me = call_sign(r), you = call_sign(r);
    std::string s;
    switch (r.below(4)) {
      case 0: s = "CQ CQ CQ DE " + me + " " + me + " K"; break;
      case 1:
        s = you + " DE " + me + " GM TNX FER CALL UR RST " + r.pick(rsts) + " " + r.pick(rsts) + " NAME " +
            r.pick(names) + " QTH " + r.pick(qths) + " HW? " + you + " DE " + me + " K";
        break;
      case 2:
        s = you + " DE " + me + " RIG " + r.pick(rigs) + " " + std::to_string(5 * (1 + r.below(20))) + "W ANT " +
            r.pick(ants) + " WX " + r.pick(wx) + " = " + you + " DE " + me + " KN";
        break;
      default:
        s = you + " DE " + me + " TNX QSO 73 ES GL " + you + "/" + std::to_string(r.below(10)) + " DE " + me;
        break;
    }
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

CwSignal make_cw_signal(const CwSignalParams& params) {
  std::mt19937_64 rng(params.seed);
  CwSignal sig;
  // Must stay the first use of rng, or the intervals would no longer agree with those of
  // cw_keying.
  const auto marks = keying(params.text, params.wpm, params.jitter, params.fist, rng);
  const double key_s = marks.empty() ? 0.0 : marks.back().second;
  sig.length_s = params.lead_s + key_s + params.tail_s;
  for (const auto& [on, off] : marks) {
    sig.edges.push_back({params.lead_s + on, true});
    sig.edges.push_back({params.lead_s + off, false});
  }
  std::vector<std::pair<double, double>> neighbour_marks;
  if (params.neighbour_offset_hz != 0) {
    // Drawn after the wanted keying, so adding a neighbour leaves the wanted marks as they were
    // but changes the later fading and noise draws.
    neighbour_marks = keying(
        params.neighbour_text.empty() ? traffic_text(params.seed + 99, params.text.size()) : params.neighbour_text,
        params.wpm, params.jitter, params.fist, rng);
  }
  // The neighbour starts at 0.6 of the lead, before the wanted station. Marks that run past the
  // end of the file are never sampled.
  for (auto& m : neighbour_marks) m = {m.first + params.lead_s * 0.6, m.second + params.lead_s * 0.6};
  std::vector<std::pair<double, double>> shifted;
  for (const auto& [on, off] : marks) shifted.emplace_back(on + params.lead_s, off + params.lead_s);
  Envelope env{shifted, 0.005};
  Envelope env2{neighbour_marks, 0.005};

  const auto n = static_cast<size_t>(std::ceil(sig.length_s * params.rate_hz));
  const double dt = 1.0 / params.rate_hz;

  // Fading gain as a complex factor per sample, normalised to a mean power of 1.
  std::vector<std::pair<double, double>> osc;  // Rayleigh: sum of sinusoids
  std::uniform_real_distribution<double> u(0.0, 1.0);
  if (params.fading == CwSignalParams::Fading::rayleigh) {
    for (int k = 0; k < 24; ++k) {
      // Each path arrives from a random angle, which puts its Doppler shift between -fade_hz and
      // +fade_hz.
      const double angle = 2 * std::numbers::pi * u(rng);
      osc.emplace_back(params.fade_hz * std::cos(angle), 2 * std::numbers::pi * u(rng));
    }
  }
  auto fade = [&](double t) -> std::complex<double> {
    switch (params.fading) {
      case CwSignalParams::Fading::none: return 1.0;
      case CwSignalParams::Fading::rayleigh: {
        std::complex<double> g = 0;
        for (const auto& [f, ph] : osc) g += std::polar(1.0, 2 * std::numbers::pi * f * t + ph);
        // Paths with random phases add in power, so dividing by the root of their number brings
        // the expected power to 1.
        return g / std::sqrt(static_cast<double>(osc.size()));
      }
      case CwSignalParams::Fading::sine: {
        // Starts at 0 dB and reaches -fade_depth_db half a period later: 20 dB takes the amplitude
        // down to 0.1.
        const double db = -params.fade_depth_db / 2 * (1 - std::cos(2 * std::numbers::pi * params.fade_hz * t));
        return std::pow(10.0, db / 20);
      }
    }
    return 1.0;
  };
  // Mean key-down power of the fading, over the file.
  double mean_power = 1.0;
  if (params.fading != CwSignalParams::Fading::none) {
    double acc = 0;
    size_t cnt = 0;
    for (double t = 0; t < sig.length_s; t += 0.01, ++cnt) acc += std::norm(fade(t));
    mean_power = cnt ? acc / static_cast<double>(cnt) : 1.0;
  }

  const double amp = 1.0 / std::sqrt(mean_power);
  const double amp2 = std::pow(10.0, params.neighbour_db / 20);
  // sigma^2 = (A^2/2) / (snr * 2500 / (rate/2)), with A = 1 on average
  const double snr = std::pow(10.0, params.snr_db / 10);
  // At 0 dB and a rate of 8000 Hz this is sqrt(0.5 / 0.625), about 0.894.
  const double sigma = params.snr_db >= 200 ? 0.0 : std::sqrt(0.5 / (snr * 2500.0 / (params.rate_hz / 2)));
  std::normal_distribution<double> noise(0.0, 1.0);

  std::vector<double> x(n);
  double phase = 0, phase2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * dt;
    const double progress = key_s > 0 ? std::clamp((t - params.lead_s) / key_s, 0.0, 1.0) : 0.0;
    const double f = params.tone_hz + params.drift_hz * progress;
    const std::complex<double> g = fade(t) * amp * env.at(t);
    double v = (g * std::polar(1.0, 2 * std::numbers::pi * phase)).real();
    // Phase is summed in cycles instead of computed as f * t, so the tone stays continuous while f
    // drifts. Wrapping it keeps its precision over a long file.
    phase += f * dt;
    phase -= std::floor(phase);
    if (!neighbour_marks.empty()) {
      v += amp2 * env2.at(t) * std::cos(2 * std::numbers::pi * phase2);
      // Built on the drifting f, so the neighbour keeps its offset from the wanted tone
      // throughout.
      phase2 += (f + params.neighbour_offset_hz) * dt;
      phase2 -= std::floor(phase2);
    }
    if (sigma > 0) v += sigma * noise(rng);
    x[i] = v;
  }
  if (params.smear_db != 0) {
    // Uniform noise of the frame's rms times the share, over three frames.
    const auto frame = static_cast<size_t>(params.rate_hz / 50);
    const double share = std::pow(10.0, -std::abs(params.smear_db) / 20);
    // Uniform over plus or minus the root of 3 has a variance of 1, so level is the rms of the
    // added noise.
    std::uniform_real_distribution<double> smear(-std::sqrt(3.0), std::sqrt(3.0));
    // Noise goes into a copy while levels are measured on x; otherwise each frame would count the
    // noise spilled from the one before.
    std::vector<double> smeared = x;
    for (size_t f0 = 0; f0 < n; f0 += frame) {
      const size_t f1 = std::min(n, f0 + frame);
      double energy = 0;
      for (size_t i = f0; i < f1; ++i) energy += x[i] * x[i];
      const double level = std::sqrt(energy / static_cast<double>(f1 - f0)) * share;
      // Spread over the three frames, so each sample gets the sum of three
      // frames' shares: a third of the power from each.
      if (level <= 0) continue;
      for (size_t i = f0 >= frame ? f0 - frame : 0; i < std::min(n, f1 + frame); ++i) {
        smeared[i] += level / std::sqrt(3.0) * smear(rng);
      }
    }
    x = std::move(smeared);
  }
  // The floor keeps the scale finite when all samples are zero.
  double peak = 1e-9;
  for (double v : x) peak = std::max(peak, std::abs(v));
  // The highest the signals reach, plus five noise deviations: a rarer noise
  // spike clips instead of pushing the signal down to the bottom bits.
  double gain_peak = 0;
  for (double t = 0; t < sig.length_s; t += 0.01) gain_peak = std::max(gain_peak, std::abs(fade(t)));
  const double signal_peak = gain_peak * amp + (neighbour_marks.empty() ? 0.0 : amp2);
  const double scale = 0.9 / std::min(peak, signal_peak + 5.0 * sigma);
  sig.samples.resize(n);
  for (size_t i = 0; i < n; ++i) sig.samples[i] = static_cast<float>(std::clamp(x[i] * scale, -1.0, 1.0));
  return sig;
}

std::vector<CwKeyingCondition> cw_keying_conditions() {
  struct Row {
    const char* name;
    int wpm;
    double jitter;
    CwFist fist;
  };
  // Fields a row leaves out keep the machine defaults, so the Farnsworth and speed-change rows
  // still use the plain gaps.
  const Row rows[] = {
      {"machine 15 wpm", 15, 0, {}},
      {"machine 25 wpm", 25, 0, {}},
      {"machine 35 wpm", 35, 0, {}},
      {"machine 45 wpm", 45, 0, {}},
      {"good fist",
       20,
       0.1,
       {.dah_min = 2.7,
        .dah_max = 3.3,
        .letter_min = 2.5,
        .letter_max = 4,
        .word_min = 5.5,
        .word_max = 9,
        .wander = 0.1}},
      {"poor fist",
       20,
       0.2,
       {.dah_min = 2.5,
        .dah_max = 3.6,
        .letter_min = 2,
        .letter_max = 5,
        .word_min = 4.5,
        .word_max = 10,
        .wander = 0.15}},
      {"semi-automatic key", 25, 0, {.dah_min = 3.3, .dah_max = 4.5, .dah_spread = 0.1}},
      {"farnsworth 20/8", 20, 0, {.farnsworth_wpm = 8}},
      {"farnsworth 18/12", 18, 0, {.farnsworth_wpm = 12}},
      {"step 18 to 28", 18, 0, {.end_wpm = 28}},
      {"step 28 to 18", 28, 0, {.end_wpm = 18}},
      {"ramp 18 to 28", 18, 0, {.end_wpm = 28, .ramp = true}},
      {"jitter 10%", 25, 0.1, {}},
      {"jitter 20%", 25, 0.2, {}},
  };
  std::vector<CwKeyingCondition> c;
  for (const Row& r : rows) {
    CwSignalParams p;
    p.wpm = r.wpm;
    p.jitter = r.jitter;
    p.fist = r.fist;
    c.push_back({r.name, p});
  }
  return c;
}

std::vector<std::pair<double, double>> cw_keying(const CwSignalParams& params) {
  std::mt19937_64 rng(params.seed);
  return keying(params.text, params.wpm, params.jitter, params.fist, rng);
}

std::string normalise_copy(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

double character_error_rate(const std::string& truth, const std::string& copy) {
  const std::string a = normalise_copy(truth), b = normalise_copy(copy);
  // An empty truth has no length to divide by, so any copy at all counts as 1.
  if (a.empty()) return b.empty() ? 0.0 : 1.0;
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Missing character, extra character, then match or substitution. ANNA copied as ANA costs
      // one and gives 0.25; a copy much longer than the truth can score above 1.
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0u : 1u)});
    }
    // After the swap the finished row is prev, which is why the result is read from there.
    std::swap(prev, cur);
  }
  return static_cast<double>(prev[b.size()]) / static_cast<double>(a.size());
}

bool write_wav16(const std::string& path, const std::vector<float>& samples, int rate_hz) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Bytes go out lowest first, as WAV requires, whatever the host's byte order.
  auto u32 = [&](uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [&](uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  const auto data = static_cast<uint32_t>(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The size field leaves out its own eight-byte chunk header: 8000 samples give 16000 bytes of
  // data and 16036 here.
  u32(36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<uint32_t>(rate_hz));
  u32(static_cast<uint32_t>(rate_hz) * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(data);
  for (float s : samples) {
    // Scaling by 32767 on both sides keeps +1.0 from overflowing int16_t; -1.0 becomes -32767.
    const auto v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
    u16(static_cast<uint16_t>(v));
  }
  return std::fclose(f) == 0;
}
