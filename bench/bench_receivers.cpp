// SPDX-License-Identifier: GPL-3.0-or-later
// The two receivers side by side, as `wavequiver --decode` runs them: the
// fixed one told the sender's speed (--wpm), the tracking one told nothing.
// Character error rate per keying condition (machine keying at 15 to 45 wpm,
// hand fists, a semi-automatic key, Farnsworth spacing, speed steps, jitter,
// fading) at +10 and 0 dB, the first letter of each file, the 5% crossing of
// clean keying, noiseless audio, what noise alone and silence print, and the
// CPU of a decode at 48 kHz. Files are generated into a temporary folder and
// decoded by the real binary, several at a time. The receivers alone on the
// generator's own keying (no detector) come last.
//
//   build/bench/bench_receivers [--quick] [--threads N] [--only NAME] [--snr DB] [--show] [--keep]
//                               [--seed-base N] [--crossing-step DB] [--texts N] [--alone]
//
// --keep leaves each file of the table in the temporary folder and names it
// with --show. --seed-base N shifts every seed (texts and noise) by N, so a
// change can be tuned on other files than the ones it is judged on (0, the
// default, gives the standard files). --crossing-step sets the SNR grid of
// the 5% crossing (1 dB by default). --snr keeps the table's rows at that SNR.
// --texts N sets the texts per cell (5, or
// 2 with --quick); --alone runs only the last section (the core alone, no
// audio, in well under a second).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/speed_control.h"
#include "bench/decode_run.h"
#include "bench/signal/cw_signal.h"
#include "morse/keying_tracker.h"

#ifndef WQ_BINARY
#define WQ_BINARY "wavequiver"
#endif

namespace {

using bench::run_decode;

struct Condition {
  std::string name;
  CwSignalParams params;
  std::vector<double> snrs;
  double target;  // CER the tracking receiver should reach at every SNR of the row
};

std::vector<Condition> conditions() {
  std::vector<Condition> c;
  const struct {
    const char* name;
    double target;
  } targets[] = {{"machine 15 wpm", 0.01},     {"machine 25 wpm", 0.01},  {"machine 35 wpm", 0.01},
                 {"machine 45 wpm", 0.01},     {"good fist", 0.02},       {"poor fist", 0.08},
                 {"semi-automatic key", 0.02}, {"farnsworth 20/8", 0.03}, {"farnsworth 18/12", 0.03},
                 {"step 18 to 28", 0.02},      {"step 28 to 18", 0.02},   {"ramp 18 to 28", 0.02},
                 {"jitter 10%", 0.01},         {"jitter 20%", 0.06}};
  for (const CwKeyingCondition& k : cw_keying_conditions()) {
    double target = NAN;
    for (const auto& t : targets)
      if (k.name == std::string(t.name)) target = t.target;
    c.push_back({k.name, k.params, {10, 0}, target});
  }
  CwSignalParams fade;
  fade.wpm = 25;
  fade.fading = CwSignalParams::Fading::rayleigh;
  fade.fade_hz = 0.5;
  c.push_back({"rayleigh 0.5 Hz", fade, {15}, 0.03});
  c.push_back({"rayleigh 0.5 Hz", fade, {10}, 0.05});
  CwSignalParams clean;
  clean.wpm = 25;
  c.push_back({"noiseless 25 wpm", clean, {200}, 0.01});
  return c;
}

struct Cell {
  double errs[2] = {0, 0};  // fixed, tracking: edit distance summed
  double len = 0;
  int files = 0, first[2] = {0, 0};  // files whose copy starts with the text's first letter
};

std::string first_word(const std::string& s) {
  const std::string n = normalise_copy(s);
  return n.substr(0, n.find(' '));
}

// The tracking receiver's core alone on the generator's keying, as ticks.
double tracker_alone(const CwSignalParams& base, int texts, size_t chars, int seed_base, bool show) {
  constexpr double kTickS = 1489.0 / 993 / 1000;
  double err = 0, len = 0;
  for (int i = seed_base; i < seed_base + texts; ++i) {
    CwSignalParams p = base;
    p.seed = 1000 + 7919 * static_cast<uint64_t>(i);
    p.text = traffic_text(static_cast<uint64_t>(i) + 1, chars);
    const auto keyed = cw_keying(p);
    KeyingTracker t;
    std::string copy;
    auto drain = [&] {
      while (const uint8_t b = t.take()) copy += static_cast<char>(b);
    };
    for (size_t k = 0; k < keyed.size(); ++k) {
      t.mark(std::max(1.0, std::round((keyed[k].second - keyed[k].first) / kTickS)));
      const double gap = k + 1 < keyed.size() ? std::round((keyed[k + 1].first - keyed[k].second) / kTickS) : 1e5;
      for (double q = 1; q < gap; q += 1) t.quiet(q);
      if (k + 1 < keyed.size()) t.space(std::max(1.0, gap));
      drain();
    }
    const double n = static_cast<double>(normalise_copy(p.text).size());
    if (show) std::printf("  %s\n  %s\n", normalise_copy(p.text).c_str(), normalise_copy(copy).c_str());
    err += character_error_rate(p.text, copy) * n;
    len += n;
  }
  return err / len;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, show = false, keep = false, alone = false;
  int texts = 0;
  unsigned threads = 4;
  int seed_base = 0;
  double crossing_step = 1;
  double only_snr = NAN;
  std::string only;
  auto value = [&](int& i) { return i + 1 < argc ? argv[++i] : nullptr; };
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* v = nullptr;
    if (!std::strcmp(a, "--quick")) quick = true;
    else if (!std::strcmp(a, "--show")) show = true;
    else if (!std::strcmp(a, "--keep")) keep = true;
    else if (!std::strcmp(a, "--alone")) alone = true;
    else if (!std::strcmp(a, "--threads") && (v = value(i))) threads = static_cast<unsigned>(std::atoi(v));
    else if (!std::strcmp(a, "--only") && (v = value(i))) only = v;
    else if (!std::strcmp(a, "--snr") && (v = value(i))) only_snr = std::atof(v);
    else if (!std::strcmp(a, "--seed-base") && (v = value(i))) seed_base = std::atoi(v);
    else if (!std::strcmp(a, "--crossing-step") && (v = value(i))) crossing_step = std::atof(v);
    else if (!std::strcmp(a, "--texts") && (v = value(i))) texts = std::atoi(v);
    else {
      // Anything else (--help among them) is a mistake: a whole run takes a minute.
      std::fprintf(stderr,
                   "usage: bench_receivers [--quick] [--threads N] [--only NAME] [--snr DB] [--show] [--keep]\n"
                   "                       [--seed-base N] [--crossing-step DB] [--texts N] [--alone]\n");
      return 2;
    }
  }
  if (seed_base < 0) {
    std::fprintf(stderr, "bench_receivers: --seed-base takes 0 or more\n");
    return 1;
  }
  if (!(crossing_step >= 0.1 && crossing_step <= 7)) {
    std::fprintf(stderr, "bench_receivers: --crossing-step takes 0.1 to 7 dB\n");
    return 1;
  }
  const int seeds = texts > 0 ? texts : quick ? 2 : 5;
  const size_t chars = quick ? 150 : 250;
  auto conds = conditions();
  std::erase_if(conds, [&](const Condition& c) { return c.name.find(only) == std::string::npos; });
  if (!std::isnan(only_snr)) {
    for (Condition& c : conds) std::erase_if(c.snrs, [&](double s) { return s != only_snr; });
    std::erase_if(conds, [](const Condition& c) { return c.snrs.empty(); });
  }

  const auto dir = std::filesystem::temp_directory_path() / ("wq_bench_rx_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  struct Job {
    size_t cond, snr;
    int seed;
  };
  std::vector<Job> jobs;
  for (size_t c = 0; c < conds.size() && !alone; ++c)
    for (size_t s = 0; s < conds[c].snrs.size(); ++s)
      for (int seed = seed_base; seed < seed_base + seeds; ++seed) jobs.push_back({c, s, seed});
  std::vector<std::vector<Cell>> cells(conds.size());
  for (size_t c = 0; c < conds.size(); ++c) cells[c].resize(conds[c].snrs.size());
  std::atomic<size_t> next{0};
  std::mutex mu;
  auto worker = [&] {
    for (size_t j; (j = next++) < jobs.size();) {
      const Job& job = jobs[j];
      const Condition& cond = conds[job.cond];
      CwSignalParams p = cond.params;
      p.snr_db = cond.snrs[job.snr];
      // The same files whatever --only keeps.
      p.seed = 1000 + static_cast<uint64_t>(job.seed) * 7919 + static_cast<uint64_t>(p.snr_db + 100) * 31 +
               std::hash<std::string>{}(cond.name) % 1000;
      p.text = traffic_text(static_cast<uint64_t>(job.seed) + 1, chars);
      const CwSignal sig = make_cw_signal(p);
      const std::string path = (dir / ("j" + std::to_string(j) + ".wav")).string();
      write_wav16(path, sig.samples, static_cast<int>(p.rate_hz));
      const std::string copies[2] = {run_decode(path, p.wpm).out, run_decode(path, 0).out};
      if (!keep) std::filesystem::remove(path);
      std::lock_guard lock(mu);
      Cell& cell = cells[job.cond][job.snr];
      const double len = static_cast<double>(normalise_copy(p.text).size());
      cell.len += len;
      ++cell.files;
      const std::string first = first_word(p.text);
      for (int r = 0; r < 2; ++r) {
        const double cer = character_error_rate(p.text, copies[r]);
        cell.errs[r] += cer * len;
        if (first_word(copies[r]).substr(0, 1) == first.substr(0, 1)) ++cell.first[r];
        if (show) {
          std::printf("%s at %+.0f dB, %s, CER %.1f%%%s%s:\n  %s\n  %s\n", cond.name.c_str(), p.snr_db,
                      r ? "tracking" : "fixed", 100 * cer, keep ? ", " : "", keep ? path.c_str() : "",
                      normalise_copy(p.text).c_str(), normalise_copy(copies[r]).c_str());
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
  for (auto& t : pool) t.join();

  if (!alone) {
    std::printf("CER %% (fixed told the speed | tracking told none); %d texts of about %zu characters per cell%s\n",
                seeds, chars, seed_base ? (", seeds shifted by " + std::to_string(seed_base)).c_str() : "");
    std::printf("%-20s %6s %8s %9s %7s   %s\n", "condition", "SNR", "fixed", "tracking", "target", "first letter f/t");
    for (size_t c = 0; c < conds.size(); ++c) {
      for (size_t s = 0; s < conds[c].snrs.size(); ++s) {
        const Cell& cell = cells[c][s];
        const double f = 100 * cell.errs[0] / cell.len, t = 100 * cell.errs[1] / cell.len;
        const double target = 100 * conds[c].target;
        const bool missed = !std::isnan(target) && t > target;
        if (conds[c].snrs[s] >= 200) std::printf("%-20s %6s", conds[c].name.c_str(), "none");
        else std::printf("%-20s %+5.0f  ", conds[c].name.c_str(), conds[c].snrs[s]);
        std::printf("%7.1f %9.1f %6.0f%s   %d/%d %d/%d\n", f, t, target, missed ? " (missed)" : "         ",
                    cell.first[0], cell.files, cell.first[1], cell.files);
      }
    }
  }

  // The 5% crossing of clean keying at 25 wpm, both receivers.
  if (!alone && (only.empty() || std::string("crossing").find(only) != std::string::npos)) {
    std::printf("clean 25 wpm, CER %% by SNR (fixed | tracking):\n");
    double cross[2] = {NAN, NAN};
    bool broken[2] = {false, false};
    const int steps = static_cast<int>(std::floor(7 / crossing_step + 1e-9));
    for (int k = 0; k <= steps; ++k) {
      const double snr = -3 - k * crossing_step;
      double err[2] = {0, 0}, len = 0;
      for (int seed = seed_base; seed < seed_base + seeds; ++seed) {
        CwSignalParams p;
        // On the 1 dB grid the standard files as ever; between its points, seeds of their own.
        p.seed = 77 + static_cast<uint64_t>(seed) * 13 + static_cast<uint64_t>(std::lround(-snr * 10) / 10) +
                 (std::abs(snr - std::round(snr)) > 1e-9 ? static_cast<uint64_t>(std::lround(-snr * 10)) * 1009 : 0);
        p.text = traffic_text(static_cast<uint64_t>(seed) + 40, chars);
        p.snr_db = snr;
        const std::string path = (dir / "crossing.wav").string();
        write_wav16(path, make_cw_signal(p).samples, static_cast<int>(p.rate_hz));
        const double l = static_cast<double>(normalise_copy(p.text).size());
        err[0] += character_error_rate(p.text, run_decode(path, 25).out) * l;
        err[1] += character_error_rate(p.text, run_decode(path, 0).out) * l;
        len += l;
      }
      std::printf("  %+5.1f dB  %5.1f %5.1f\n", snr, 100 * err[0] / len, 100 * err[1] / len);
      for (int r = 0; r < 2; ++r) {
        if (err[r] / len > 0.05) broken[r] = true;
        if (!broken[r]) cross[r] = snr;
      }
    }
    std::printf("  5%% reached down to: fixed %+.1f dB, tracking %+.1f dB (target: -7 dB and within 0.5 dB)\n",
                cross[0], cross[1]);
  }

  // Noise alone and silence, a minute each: what each receiver prints.
  if (!alone && (only.empty() || std::string("noise silence").find(only) != std::string::npos)) {
    for (const double snr : {10.0, 200.0}) {
      CwSignalParams p;
      p.text = "";
      p.snr_db = snr;  // the noise of a +10 dB signal, without the signal
      p.lead_s = 60;
      p.tail_s = 0;
      const std::string path = (dir / "quiet.wav").string();
      const CwSignal sig = make_cw_signal(p);
      std::vector<float> samples = sig.samples;
      if (snr >= 200) std::fill(samples.begin(), samples.end(), 0.0f);
      write_wav16(path, samples, static_cast<int>(p.rate_hz));
      const std::string f = normalise_copy(run_decode(path, 25).out), t = normalise_copy(run_decode(path, 0).out);
      std::printf("%s for a minute: fixed printed %zu characters, tracking %zu%s%s\n",
                  snr >= 200 ? "silence" : "noise alone", f.size(), t.size(), t.empty() ? "" : ": ", t.c_str());
    }
  }

  // CPU of a whole decode at 48 kHz (the tracking one reads the file twice).
  if (!alone) {
    CwSignalParams p;
    p.text = traffic_text(7, 300);
    p.rate_hz = 48000;
    p.snr_db = 0;
    const CwSignal sig = make_cw_signal(p);
    const std::string path = (dir / "cpu.wav").string();
    write_wav16(path, sig.samples, 48000);
    const double f = run_decode(path, 25).cpu_s, t = run_decode(path, 0).cpu_s;
    std::printf(
        "CPU of --decode at 48 kHz over %.0f s of audio: fixed %.2f%% of a core, tracking %.2f%% (two passes, up to "
        "four on a weak signal; live, one)\n",
        sig.length_s, 100 * f / sig.length_s, 100 * t / sig.length_s);
    // A weak signal, where the sender is sought more than once.
    p.snr_db = -8;
    write_wav16(path, make_cw_signal(p).samples, 48000);
    std::printf("  the same at -8 dB: tracking %.2f%%\n", 100 * run_decode(path, 0).cpu_s / sig.length_s);
  }
  if (!keep) std::filesystem::remove_all(dir);

  std::printf("tracking receiver's core alone on the generator's keying (no noise, no detector), CER %%:\n");
  for (const Condition& c : conds) {
    if (c.params.fading != CwSignalParams::Fading::none || c.snrs[0] >= 200) continue;
    std::printf("  %-20s %5.1f\n", c.name.c_str(), 100 * tracker_alone(c.params, seeds, chars, seed_base, show));
  }
  return 0;
}
