// SPDX-License-Identifier: GPL-3.0-or-later
// The tone detector and the receiver together, as `wavequiver --decode` runs
// them: character error rate by SNR and condition on generated traffic, the
// SNR where it crosses 5%, CER with no noise at all (noiseless, a lossy
// codec's artefacts modelled, Opus itself where libopus is installed), the
// detector's CPU per second of audio and its edge latency. Files are generated into a temporary folder and decoded by
// the real binary, several at a time.
//
//   build/bench/bench_tone_detector [--quick] [--threads N] [--only NAME] [--snrs A,B,...] [--seed-base N]
//                                   [--show] [--errors]
//
// --only keeps the conditions whose name contains NAME; --snrs measures at
// those SNRs (dB) in place of +20 ... -12; --show prints every copy under its
// text; --errors runs the detector alone and counts its line's faults by the
// receiver's bounds, on texts of other seeds; --seed-base N shifts every seed
// (texts and noise) by N, so tuning need not see the reported files.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/speed_control.h"
#include "bench/decode_run.h"
#include "bench/signal/cw_signal.h"
#ifdef WQ_HAVE_OPUS
#include "bench/signal/lossy_codec.h"
#endif
#include "dsp/tone_detector.h"
#include "morse/receiver.h"
#include "platform/line/rx_source.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/rx_line.h"
#include "platform/sim_hooks.h"
#include "platform/serial/rx_sources.h"
#include "platform/serial/serial_ports.h"

#ifndef WQ_BINARY
#define WQ_BINARY "wavequiver"
#endif

namespace {

int seed_base = 0;  // --seed-base

struct Condition {
  const char* name;
  CwSignalParams params;  // text, snr and seed filled per run
  double target_db;       // CER <= 5% at or above; NAN: none set
  int receiver_wpm = 0;   // the receiver's set speed; 0: the traffic's
  int opus_bps = 0;       // through Opus at this bit rate and back; 0: not
};

int receiver_wpm(const Condition& c) { return c.receiver_wpm ? c.receiver_wpm : c.params.wpm; }

std::vector<Condition> conditions() {
  std::vector<Condition> c;
  auto base = [](int wpm, double rate) {
    CwSignalParams s;
    s.wpm = wpm;
    s.rate_hz = rate;
    return s;
  };
  for (int wpm : {12, 20, 25, 35}) {
    static char names[4][32];
    const size_t i = wpm == 12 ? 0 : wpm == 20 ? 1 : wpm == 25 ? 2 : 3;
    std::snprintf(names[i], sizeof names[i], "clean %d wpm", wpm);
    c.push_back({names[i], base(wpm, 8000), -7});
  }
  c.push_back({"clean 25 wpm 48k", base(25, 48000), -7});
  CwSignalParams j = base(25, 8000);
  j.jitter = 0.10;
  c.push_back({"jitter 10%", j, -5});
  CwSignalParams r = base(25, 8000);
  r.fading = CwSignalParams::Fading::rayleigh;
  r.fade_hz = 0.5;
  c.push_back({"rayleigh 0.5 Hz", r, 5});
  CwSignalParams sf = base(25, 8000);
  sf.fading = CwSignalParams::Fading::sine;
  sf.fade_hz = 0.2;
  sf.fade_depth_db = 20;
  c.push_back({"sine fade 20 dB", sf, 5});
  CwSignalParams nb = base(25, 8000);
  nb.neighbour_offset_hz = 200;
  nb.neighbour_db = -6;
  c.push_back({"neighbour -6 dB", nb, 0});
  CwSignalParams d = base(25, 8000);
  d.drift_hz = 60;
  c.push_back({"drift 60 Hz", d, 0});
  CwSignalParams t3 = base(25, 8000);
  t3.tone_hz = 300;
  c.push_back({"tone 300 Hz", t3, -7});
  CwSignalParams t12 = base(25, 8000);
  t12.tone_hz = 1200;
  c.push_back({"tone 1200 Hz", t12, -7});
  // The sender slower than the receiver's set speed (a faster one loses every
  // word gap in the receiver alone): no target, but the keying grid, learnt
  // within 10% of the set speed's dit, must not cost copy there.
  c.push_back({"sent 23, set 25", base(23, 8000), NAN, 25});
  c.push_back({"sent 21, set 25", base(21, 8000), NAN, 25});
  return c;
}

// Audio with no noise at all, and with a lossy codec's artefacts as its only
// impairment: the modelled smear at two depths, and (where libopus is
// installed) Opus itself at a low bit rate.
std::vector<Condition> noiseless_conditions() {
  std::vector<Condition> c;
  CwSignalParams s;
  c.push_back({"noiseless", s, NAN});
  s.rate_hz = 48000;
  c.push_back({"noiseless 48k", s, NAN});
  s.rate_hz = 8000;
  s.smear_db = -30;
  c.push_back({"codec model -30 dB", s, NAN});
  s.smear_db = -20;
  c.push_back({"codec model -20 dB", s, NAN});
  s.smear_db = 0;
  s.neighbour_offset_hz = 200;
  c.push_back({"neighbour -6 dB", s, NAN});
#ifdef WQ_HAVE_OPUS
  s.neighbour_offset_hz = 0;
  c.push_back({"opus 12 kb/s", s, NAN, 0, 12000});
  s.rate_hz = 48000;
  c.push_back({"opus 16 kb/s 48k", s, NAN, 0, 16000});
#endif
  return c;
}

// The generator's own keying as the receive line, exact to the nanosecond, for
// as long as the file lasts: what the receiver makes of a perfect detector.
class KeyedLine final : public RxSource {
 public:
  KeyedLine(const CwSignal& sig) : length_ns_(static_cast<int64_t>(sig.length_s * 1e9)) {
    std::vector<LineEdge> edges;
    for (const KeyedEdge& e : sig.edges) edges.push_back({static_cast<int64_t>(std::llround(e.at_s * 1e9)), e.level});
    line_ = make_edges_source(std::move(edges));
  }
  bool level_at(int64_t t) override { return line_->level_at(t); }
  std::optional<int64_t> next_edge_after(int64_t t) override { return line_->next_edge_after(t); }
  std::optional<int64_t> length_ns() const override { return length_ns_; }

 private:
  std::unique_ptr<RxSource> line_;
  int64_t length_ns_;
};

// The receiver alone on the keyed line, as --decode runs it on the stand-in
// PC in virtual time. Installs a machine of its own: main thread only.
std::string decode_keyed_line(const CwSignal& sig, int wpm) {
  MachineSettings settings;
  settings.clock = ClockKind::virtual_time;
  settings.rx.kind = RxSetting::Kind::idle;
  settings.audio = AudioSetting{AudioSetting::Kind::none, {}};
  install_machine(make_machine(settings));
  sim_set_rx_source(std::make_unique<KeyedLine>(sig));
  constexpr uint16_t kRxDelayCount = 993 * 3 / 2;
  const auto unit = static_cast<uint16_t>(3 * speed_dit_ticks(static_cast<int16_t>(wpm)));
  std::string copy;
  auto take = [&](uint16_t c) { copy += static_cast<char>(c & 0xFF); };
  while (!rx_line_played_out()) take(receive_morse_char(COM_BASES[0] + UART_MSR, unit, kRxDelayCount));
  take(receive_morse_char(COM_BASES[0] + UART_MSR, unit, kRxDelayCount));
  uninstall_machine();
  return copy;
}

// CER of the receiver on the generator's keying itself, with no noise and no
// detector: the floor any detector's copy of the condition sits on.
void perfect_line(const std::vector<Condition>& conds, int seeds, size_t chars) {
  std::printf("receiver alone on the keyed line (no noise, no detector), CER %%:\n");
  for (const Condition& c : conds) {
    double err = 0, len = 0;
    for (int seed = seed_base; seed < seed_base + seeds; ++seed) {
      CwSignalParams params = c.params;
      params.seed = 1000 + static_cast<uint64_t>(seed) * 7919;
      params.text = traffic_text(static_cast<uint64_t>(seed) + 1, chars);
      params.snr_db = 200;
      const CwSignal sig = make_cw_signal(params);
      const double l = static_cast<double>(normalise_copy(params.text).size());
      err += character_error_rate(params.text, decode_keyed_line(sig, receiver_wpm(c))) * l;
      len += l;
    }
    std::printf("  %-18s %5.1f\n", c.name, 100 * err / len);
  }
}

double thread_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void cpu_and_latency() {
  CwSignalParams s;
  s.text = traffic_text(7, 300);
  s.rate_hz = 48000;
  s.snr_db = 0;
  const CwSignal sig = make_cw_signal(s);
  ToneDetector det(s.rate_hz);
  det.set_dit_seconds(1.2 / s.wpm);
  std::vector<ToneEdge> edges;
  const double t0 = thread_cpu_s();
  for (size_t i = 0; i < sig.samples.size(); i += 480) {
    det.feed(&sig.samples[i], std::min<size_t>(480, sig.samples.size() - i), edges);
  }
  const double cpu = thread_cpu_s() - t0;
  std::printf("CPU at 48 kHz, 25 wpm: %.3f s for %.1f s of audio = %.2f%% of a core\n", cpu, sig.length_s,
              100.0 * cpu / sig.length_s);

  // Latency: feed 16 samples at a time; an edge's delay is how far past it the
  // input was when the detector reported it.
  ToneDetector lat(s.rate_hz);
  lat.set_dit_seconds(1.2 / s.wpm);
  std::vector<double> delays, errors, rise_delays, fall_delays;
  std::vector<ToneEdge> got;
  size_t k = 0;
  for (size_t i = 0; i < sig.samples.size(); i += 16) {
    got.clear();
    lat.feed(&sig.samples[i], std::min<size_t>(16, sig.samples.size() - i), got);
    for (const ToneEdge& e : got) {
      const double at_s = static_cast<double>(e.at_sample) / s.rate_hz;
      // The keyed edge of the same kind nearest to it.
      double best = 1e9;
      for (size_t j = k; j < sig.edges.size() && sig.edges[j].at_s < at_s + 0.1; ++j) {
        if (sig.edges[j].level == e.level && std::abs(sig.edges[j].at_s - at_s) < std::abs(best)) {
          best = at_s - sig.edges[j].at_s;
        }
      }
      while (k < sig.edges.size() && sig.edges[k].at_s < at_s - 0.2) ++k;
      if (std::abs(best) > 0.024) continue;
      errors.push_back(best);
      delays.push_back(static_cast<double>(lat.samples_in()) / s.rate_hz - (at_s - best));
      (e.level ? rise_delays : fall_delays).push_back(delays.back());
    }
  }
  std::sort(delays.begin(), delays.end());
  double mean_err = 0, sq = 0;
  for (double e : errors) mean_err += e;
  mean_err /= static_cast<double>(std::max<size_t>(1, errors.size()));
  for (double e : errors) sq += (e - mean_err) * (e - mean_err);
  const double dit_ms = 1200.0 / s.wpm;
  if (!delays.empty()) {
    std::printf(
        "edge latency at 0 dB, 25 wpm (dit %.0f ms): median %.1f ms, max %.1f ms (%.2f dit); "
        "edge time error mean %+.1f ms, sd %.1f ms over %zu edges\n",
        dit_ms, 1e3 * delays[delays.size() / 2], 1e3 * delays.back(), 1e3 * delays.back() / dit_ms, 1e3 * mean_err,
        1e3 * std::sqrt(sq / static_cast<double>(errors.size())), errors.size());
    auto worst = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    std::printf("  worst rise %.1f ms, worst fall %.1f ms\n", 1e3 * worst(rise_delays), 1e3 * worst(fall_delays));
  }
}

// The detector's line against the keyed one, in process, element by element,
// judged by the receiver's own bounds (in the sender's dits): what kind of
// fault the copy loses. Keyed edges are paired with detected edges of the
// same level within half a dit, in order.
void line_errors(const Condition& cond, const std::vector<double>& snrs, int seeds, size_t chars) {
  const double dit = 1.2 / cond.params.wpm;  // the sender's
  // The receiver's dit is its table's ticks of 1.5 ms; a dah (its unit) is three.
  const double r = speed_dit_ticks(static_cast<int16_t>(receiver_wpm(cond))) * 1.5e-3 / dit;
  const double min_dit = 3 * r / 8, half_unit = 1.5 * r, word = 4.5 * r;
  std::printf("%s: the receiver's bounds in dits: dit > %.3f, dah > %.3f, char gap > %.3f, word gap > %.3f\n",
              cond.name, min_dit, half_unit, half_unit, word);
  std::printf("%6s %7s %7s %7s %7s %7s %7s %7s %7s | %6s %6s %6s %6s %6s %6s %6s\n", "snr", "missed", "extra", "dit<",
              "dah<", "intra>", "char<", "word<", "dit>", "rise", "sd", "fall", "sd", "dit", "dah", "word");
  for (double snr : snrs) {
    size_t lost = 0, split = 0, bridged = 0, spurious = 0;
    size_t missed = 0, extra = 0, short_dit = 0, short_dah = 0, long_intra = 0, short_char = 0, short_word = 0,
           long_dit = 0;
    std::vector<double> rise, fall, dit_len, dah_len, word_len;
    for (int seed = seed_base; seed < seed_base + seeds; ++seed) {
      CwSignalParams params = cond.params;
      params.seed = 5000 + static_cast<uint64_t>(seed) * 104729;
      params.text = traffic_text(static_cast<uint64_t>(seed) + 1, chars);
      params.snr_db = snr;
      const CwSignal sig = make_cw_signal(params);
      ToneDetector det(params.rate_hz);
      det.set_dit_seconds(1.2 / receiver_wpm(cond));
      std::vector<ToneEdge> got;
      for (size_t i = 0; i < sig.samples.size(); i += 512) {
        det.feed(&sig.samples[i], std::min<size_t>(512, sig.samples.size() - i), got);
      }
      std::vector<double> at(sig.edges.size(), NAN);
      size_t j = 0;
      for (size_t k = 0; k < sig.edges.size(); ++k) {
        const double t = sig.edges[k].at_s;
        while (j < got.size() && static_cast<double>(got[j].at_sample) / params.rate_hz < t - 0.5 * dit) ++extra, ++j;
        if (j < got.size() && got[j].level == sig.edges[k].level &&
            static_cast<double>(got[j].at_sample) / params.rate_hz <= t + 0.5 * dit) {
          at[k] = static_cast<double>(got[j].at_sample) / params.rate_hz;
          ++j;
        } else {
          ++missed;
        }
      }
      extra += got.size() - j;
      // Marks as intervals: keyed marks lost or split, gaps bridged, marks
      // found where none was keyed.
      std::vector<std::pair<double, double>> found_marks;
      for (size_t i = 0; i + 1 < got.size(); ++i) {
        if (got[i].level && !got[i + 1].level) {
          found_marks.emplace_back(static_cast<double>(got[i].at_sample) / params.rate_hz,
                                   static_cast<double>(got[i + 1].at_sample) / params.rate_hz);
        }
      }
      size_t f = 0;
      for (size_t k = 0; k + 1 < sig.edges.size(); k += 2) {
        const double on = sig.edges[k].at_s, off = sig.edges[k + 1].at_s;
        const double next_on = k + 2 < sig.edges.size() ? sig.edges[k + 2].at_s : 1e9;
        while (f < found_marks.size() && found_marks[f].second < on) {
          ++spurious;
          ++f;
        }
        size_t overlapping = 0;
        while (f < found_marks.size() && found_marks[f].first < off) {
          ++overlapping;
          if (found_marks[f].second > next_on) {
            ++bridged;
            break;
          }
          ++f;
        }
        if (overlapping == 0) ++lost;
        if (overlapping > 1) ++split;
      }
      for (size_t k = 0; k < sig.edges.size(); ++k) {
        if (std::isnan(at[k])) continue;
        (sig.edges[k].level ? rise : fall).push_back((at[k] - sig.edges[k].at_s) / dit);
        if (k + 1 >= sig.edges.size() || std::isnan(at[k + 1])) continue;
        const double keyed = (sig.edges[k + 1].at_s - sig.edges[k].at_s) / dit;
        const double len = (at[k + 1] - at[k]) / dit;
        if (sig.edges[k].level) {
          if (keyed < 2) {
            dit_len.push_back(len - keyed);
            if (len <= min_dit) ++short_dit;
            if (len > half_unit) ++long_dit;
          } else {
            dah_len.push_back(len - keyed);
            if (len <= half_unit) ++short_dah;
          }
        } else if (keyed < 2) {
          if (len > half_unit) ++long_intra;
        } else if (keyed < 5) {
          if (len <= half_unit) ++short_char;
        } else {
          word_len.push_back(len - keyed);
          if (len <= word) ++short_word;
        }
      }
    }
    auto mean = [](const std::vector<double>& v) {
      double s = 0;
      for (double x : v) s += x;
      return v.empty() ? 0.0 : s / static_cast<double>(v.size());
    };
    auto sd = [&](const std::vector<double>& v) {
      const double m = mean(v);
      double s = 0;
      for (double x : v) s += (x - m) * (x - m);
      return v.empty() ? 0.0 : std::sqrt(s / static_cast<double>(v.size()));
    };
    std::printf("%+6.0f %7zu %7zu %7zu %7zu %7zu %7zu %7zu %7zu | %+6.3f %6.3f %+6.3f %6.3f %+6.3f %+6.3f %+6.3f\n",
                snr, missed, extra, short_dit, short_dah, long_intra, short_char, short_word, long_dit, mean(rise),
                sd(rise), mean(fall), sd(fall), mean(dit_len), mean(dah_len), mean(word_len));
    std::printf("       marks lost %zu, split %zu; gaps bridged %zu; marks where none was keyed %zu\n", lost, split,
                bridged, spurious);
  }
}

}  // namespace

// Each cell's CER (errors over characters, every character alike) and how
// many of its files had their first character copied.
struct Cells {
  std::vector<double> cer;
  std::vector<int> first, files;
};

// Decodes every condition at every SNR, seeds texts each, several files at a time.
Cells cer_cells(const std::vector<Condition>& conds, const std::vector<double>& snrs, int seeds, size_t chars,
                unsigned threads, bool show) {
  const auto dir = std::filesystem::temp_directory_path() / ("wq_bench_tone_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  struct Job {
    size_t cond, snr;
    int seed;
  };
  std::vector<Job> jobs;
  for (size_t c = 0; c < conds.size(); ++c)
    for (size_t s = 0; s < snrs.size(); ++s)
      for (int seed = seed_base; seed < seed_base + seeds; ++seed) jobs.push_back({c, s, seed});
  // Errors and lengths summed per cell, so a cell's CER weighs every character alike.
  std::vector<double> errs(conds.size() * snrs.size()), lens(conds.size() * snrs.size());
  std::vector<int> first(errs.size()), files(errs.size());
  std::atomic<size_t> next{0};
  std::mutex mu;
  auto worker = [&] {
    for (size_t j; (j = next++) < jobs.size();) {
      const Job& job = jobs[j];
      CwSignalParams params = conds[job.cond].params;
      params.seed = 1000 + static_cast<uint64_t>(job.seed) * 7919 + job.snr * 31 + job.cond;
      params.text = traffic_text(static_cast<uint64_t>(job.seed) + 1, chars);
      params.snr_db = snrs[job.snr];
      CwSignal sig = make_cw_signal(params);
#ifdef WQ_HAVE_OPUS
      if (conds[job.cond].opus_bps) {
        sig.samples = through_opus(sig.samples, static_cast<int>(params.rate_hz), conds[job.cond].opus_bps);
      }
#endif
      const std::string path = (dir / ("j" + std::to_string(j) + ".wav")).string();
      write_wav16(path, sig.samples, static_cast<int>(params.rate_hz));
      const std::string copy = bench::run_decode(path, receiver_wpm(conds[job.cond])).out;
      std::filesystem::remove(path);
      const double len = static_cast<double>(normalise_copy(params.text).size());
      const double c = character_error_rate(params.text, copy);
      std::lock_guard lock(mu);
      if (show) {
        std::printf("%s at %+.0f dB, CER %.1f%%:\n  %s\n  %s\n", conds[job.cond].name, params.snr_db, 100 * c,
                    normalise_copy(params.text).c_str(), normalise_copy(copy).c_str());
      }
      errs[job.cond * snrs.size() + job.snr] += c * len;
      lens[job.cond * snrs.size() + job.snr] += len;
      const std::string truth = normalise_copy(params.text), got = normalise_copy(copy);
      first[job.cond * snrs.size() + job.snr] += !got.empty() && got[0] == truth[0];
      ++files[job.cond * snrs.size() + job.snr];
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  std::filesystem::remove_all(dir);
  for (size_t i = 0; i < errs.size(); ++i) errs[i] = lens[i] > 0 ? errs[i] / lens[i] : 0.0;
  return {errs, first, files};
}

int main(int argc, char** argv) {
  bool quick = false;
  bool show = false;
  bool errors = false;
  std::vector<double> chosen_snrs;
  std::string only;
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency() / 2));
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quick")) quick = true;
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = static_cast<unsigned>(std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    if (!std::strcmp(argv[i], "--show")) show = true;
    if (!std::strcmp(argv[i], "--errors")) errors = true;
    if (!std::strcmp(argv[i], "--seed-base") && i + 1 < argc) seed_base = std::atoi(argv[++i]);
    if (!std::strcmp(argv[i], "--snrs") && i + 1 < argc) {
      for (char* p = argv[++i]; *p;) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) break;
        chosen_snrs.push_back(v);
        p = *end == ',' ? end + 1 : end;
      }
    }
  }
  std::vector<double> snrs;
  for (double s : {20.0, 15.0, 10.0, 6.0, 4.0, 2.0}) snrs.push_back(s);
  for (double s = 0; s >= -12; s -= 1) snrs.push_back(s);
  if (!chosen_snrs.empty()) snrs = chosen_snrs;
  const int seeds = quick ? 1 : 3;
  const size_t chars = quick ? 150 : 250;
  auto conds = conditions();
  std::erase_if(conds, [&](const Condition& c) { return std::string(c.name).find(only) == std::string::npos; });
  if (errors) {
    for (const Condition& c : conds) line_errors(c, snrs, seeds, chars);
    return 0;
  }

  const Cells cells = cer_cells(conds, snrs, seeds, chars, threads, show);
  auto cell = [&](size_t c, size_t s) { return cells.cer[c * snrs.size() + s]; };

  std::printf(
      "CER %% by SNR (dB, carrier A^2/2 over the noise in 2500 Hz); %d text(s) of about %zu characters per cell\n",
      seeds, chars);
  std::printf("%-18s", "condition");
  for (double s : snrs) std::printf("%6.0f", s);
  std::printf("   5%% at  target\n");
  for (size_t c = 0; c < conds.size(); ++c) {
    std::printf("%-18s", conds[c].name);
    for (size_t s = 0; s < snrs.size(); ++s) std::printf("%6.1f", 100 * cell(c, s));
    // The lowest SNR down to which, from the top, CER stays at or under 5%.
    double cross = NAN;
    for (size_t s = 0; s < snrs.size(); ++s) {
      if (cell(c, s) > 0.05) break;
      cross = snrs[s];
    }
    if (std::isnan(cross)) std::printf("    none");
    else std::printf("  %+5.0f dB", cross);
    if (std::isnan(conds[c].target_db)) std::printf("      -\n");
    else {
      std::printf("  %+4.0f dB%s\n", conds[c].target_db,
                  !std::isnan(cross) && cross <= conds[c].target_db ? "" : "  (missed)");
    }
  }
  // The first character of each file, copied after the second of noise
  // before it: at +10 dB over every condition (target 95%), and at each SNR.
  std::printf("first character copied, files of all conditions:");
  for (size_t s = 0; s < snrs.size(); ++s) {
    int got = 0, of = 0;
    for (size_t c = 0; c < conds.size(); ++c) {
      got += cells.first[c * snrs.size() + s];
      of += cells.files[c * snrs.size() + s];
    }
    std::printf(" %+.0f dB %d/%d%s", snrs[s], got, of, s + 1 < snrs.size() ? "," : "\n");
  }

  auto quiet = noiseless_conditions();
  std::erase_if(quiet, [&](const Condition& c) { return std::string(c.name).find(only) == std::string::npos; });
  if (!quiet.empty()) {
    const Cells q = cer_cells(quiet, {200}, seeds, chars, threads, show);
    std::printf("CER %% with no noise at all (target: at most 1%%), first characters copied\n");
    for (size_t c = 0; c < quiet.size(); ++c) {
      std::printf("%-18s %5.1f  %d/%d%s\n", quiet[c].name, 100 * q.cer[c], q.first[c], q.files[c],
                  q.cer[c] <= 0.01 ? "" : "  (missed)");
    }
  }
  cpu_and_latency();
  perfect_line(conds, seeds, chars);
  return 0;
}
