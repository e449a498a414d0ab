// SPDX-License-Identifier: GPL-3.0-or-later
// The Morse engine on the real clock: how close the key edges and the
// receiver's samples come to their nominal times, and what the waiting costs.
//
//   bench_morse_timing [--seconds S] [--rx-seconds R] [--dit TICKS] [--record PATH]
//
// Sending: a message of about S seconds (default 120) keyed at TICKS ticks per
// dit (default 48, 25 wpm) through the simulated interface and recorded (default
// /tmp/wq_bench_morse.vcd). Every key edge is compared with its nominal time:
// the first edge's time plus the earlier elements' ticks x passes x pass length.
// Receiving: R seconds (default 30) of an idle line at unit 144; every sample is
// compared with the call's start plus k ticks, both as the time the sample is
// taken for (the clock's sample_ns) and as when the process actually woke.
// Prints median, p99 and max absolute error in microseconds, the drift and CPU
// time over wall time.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/edge_stats.h"
#include "morse/pc_hardware.h"
#include "morse/receiver.h"
#include "morse/sender.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "platform/serial/sim_interface.h"

namespace {

using bench::kTraffic;
using bench::nominal_edge_ticks;
using bench::print_row;
using bench::summarize;
using bench::text_ticks;

constexpr uint16_t kDelayCount = 993;
constexpr uint16_t kRxDelayCount = 1489;
constexpr uint16_t kRxPort = 0x3FE;  // COM1's modem-status register
constexpr uint16_t kToneHz = 30000;

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void bench_sender(double seconds, uint16_t dit) {
  Machine& m = machine();
  const double tick_ns = kDelayCount * m.clock.pass_ns();
  std::string traffic;
  for (const char* t : kTraffic) traffic += t;
  std::string text;
  for (size_t i = 0; static_cast<double>(text_ticks(text, dit)) * tick_ns < seconds * 1e9; ++i) {
    text += traffic[i % traffic.size()];
  }
  const std::vector<int64_t> nominal_ticks = nominal_edge_ticks(text, dit);

  std::printf("sending: %zu characters, %.1f s nominal, dit %u ticks of %u passes\n", text.size(),
              static_cast<double>(text_ticks(text, dit)) * tick_ns / 1e9, dit, kDelayCount);
  std::fflush(stdout);
  const double cpu0 = cpu_seconds();
  const int64_t wall0 = m.clock.now_ns();
  for (char c : text) send_morse_char(static_cast<uint8_t>(c), kToneHz, dit, kDelayCount);
  const double wall = static_cast<double>(m.clock.now_ns() - wall0) / 1e9;
  const double cpu = cpu_seconds() - cpu0;

  // The interface timestamps every key-line change as it is written.
  std::vector<int64_t> edges;
  for (const LineEdge& e : sim_key_edges()) edges.push_back(e.at_ns);
  if (edges.size() != nominal_ticks.size()) {
    std::printf("  key edges: %zu seen, %zu expected\n", edges.size(), nominal_ticks.size());
    return;
  }
  std::vector<double> err_us;
  for (size_t i = 0; i < edges.size(); ++i) {
    const double nominal = static_cast<double>(edges[0]) + static_cast<double>(nominal_ticks[i]) * tick_ns;
    err_us.push_back((static_cast<double>(edges[i]) - nominal) / 1000.0);
  }
  print_row("key edges", edges.size(), summarize(err_us));
  // The same from the second edge on: the schedule's own accuracy, without
  // the first mark's start-up (the first wait starts its schedule only once
  // the first element's port work, the recording's included, is done).
  std::vector<double> err2_us;
  for (size_t i = 1; i < edges.size(); ++i) {
    const double nominal =
        static_cast<double>(edges[1]) + static_cast<double>(nominal_ticks[i] - nominal_ticks[1]) * tick_ns;
    err2_us.push_back((static_cast<double>(edges[i]) - nominal) / 1000.0);
  }
  print_row("key edges, from the 2nd", err2_us.size(), summarize(err2_us));
  std::printf("  first mark: %+.2f us longer than nominal\n",
              (static_cast<double>(edges[1] - edges[0]) - static_cast<double>(nominal_ticks[1]) * tick_ns) / 1000.0);
  const auto over = [&](double us) {
    return std::count_if(err_us.begin(), err_us.end(), [us](double e) { return std::fabs(e) > us; });
  };
  std::printf("  edges off by more than 20 us: %td, more than 200 us: %td\n", over(20), over(200));
  const double length_us = static_cast<double>(nominal_ticks.back()) * tick_ns / 1000.0;
  std::printf("  drift: last edge %+.2f us over %.1f s = %+.6f%%\n", err_us.back(), length_us / 1e6,
              100.0 * err_us.back() / length_us);
  std::printf("  cpu/wall %.2f%%\n", 100.0 * cpu / wall);
  std::printf("  spin margin settled at %.0f us; %llu sleeps woke later than their margin\n",
              static_cast<double>(m.clock.spin_margin_ns()) / 1000.0,
              static_cast<unsigned long long>(m.clock.late_wakeups()));
}

void bench_receiver(double seconds, uint16_t unit) {
  Machine& m = machine();
  const double tick_ns = kRxDelayCount * m.clock.pass_ns();
  struct Sample {
    int64_t taken_for, woke;
    bool level;
  };
  std::vector<Sample> samples;
  m.ports.set_tracer([&](const PortAccess& a) {
    if (!a.write && a.port == kRxPort)
      samples.push_back({m.clock.sample_ns(), m.clock.now_ns(), (a.value & 0x80) != 0});
  });

  std::vector<double> taken_err_us, woke_err_us;
  size_t calls = 0, not_idle = 0;
  const double cpu0 = cpu_seconds();
  const int64_t wall0 = m.clock.now_ns();
  while (static_cast<double>(m.clock.now_ns() - wall0) < seconds * 1e9) {
    samples.clear();
    const uint16_t ch = receive_morse_char(kRxPort, unit, kRxDelayCount);
    ++calls;
    if (ch != ' ' || samples.size() != unit) {
      ++not_idle;
      continue;
    }
    // On an idle line: the first sample at the call's start, then one after
    // each of ticks 1 to unit - 1.
    const double start = static_cast<double>(samples.front().taken_for);
    for (size_t k = 1; k < samples.size(); ++k) {
      const double nominal = start + static_cast<double>(k) * tick_ns;
      taken_err_us.push_back((static_cast<double>(samples[k].taken_for) - nominal) / 1000.0);
      woke_err_us.push_back((static_cast<double>(samples[k].woke) - nominal) / 1000.0);
    }
  }
  const double wall = static_cast<double>(m.clock.now_ns() - wall0) / 1e9;
  const double cpu = cpu_seconds() - cpu0;
  m.ports.set_tracer(nullptr);

  std::printf("receiving: idle line, %zu calls of unit %u ticks of %u passes, %.1f s\n", calls, unit, kRxDelayCount,
              wall);
  if (not_idle) std::printf("  (%zu calls did not see an idle line and are left out)\n", not_idle);
  print_row("samples (time taken for)", taken_err_us.size(), summarize(taken_err_us));
  print_row("samples (process woke)", woke_err_us.size(), summarize(woke_err_us));
  std::printf("  cpu/wall %.2f%%\n", 100.0 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 120, rx_seconds = 30;
  int dit = 48;
  std::string record = "/tmp/wq_bench_morse.vcd";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--rx-seconds")) rx_seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--dit")) dit = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--record")) record = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--rx-seconds R] [--dit TICKS] [--record PATH]\n", argv[0]);
      return 2;
    }
  }
  dit = std::clamp(dit, 1, 255);

  MachineSettings settings;
  settings.clock = ClockKind::real;
  settings.rx.kind = RxSetting::Kind::idle;
  settings.audio.kind = AudioSetting::Kind::none;
  settings.record_path = record;
  try {
    install_machine(make_machine(settings));
  } catch (const SettingsError& e) {
    std::fprintf(stderr, "%s\n", e.message.c_str());
    return 1;
  }
  if (seconds > 0) bench_sender(seconds, static_cast<uint16_t>(dit));
  if (rx_seconds > 0) bench_receiver(rx_seconds, static_cast<uint16_t>(3 * dit));
  uninstall_machine();
  if (!record.empty() && seconds > 0) std::printf("recording: %s\n", record.c_str());
  return 0;
}
