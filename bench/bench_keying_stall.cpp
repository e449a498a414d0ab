// SPDX-License-Identifier: GPL-3.0-or-later
// Keying accuracy while the terminal stops taking output: the real terminal
// code on a pseudo-terminal, a message with a line end (a whole-screen
// scroll) after every word, sent twice in one invocation: once with the
// terminal read all along, once with it stalled (XOFF on its side, nothing
// read) for STALL seconds from AT seconds in.
//
//   bench_keying_stall [--seconds S] [--at A] [--stall STALL] [--dit TICKS]
//
// Defaults: a message of about 40 s at 25 wpm (dit 48 ticks of 993 passes),
// stalled for 10 s from 15 s in. For each run, every key edge (as the
// simulated interface timestamped it) against its nominal time from the
// second edge on, as bench_morse_timing prints it, and again against the
// schedule as the clock starts it again after a late wake-up (a wake-up more
// than Clock::kLateRestartNs late moves every later nominal edge); each element's length
// against its nominal length; the longest key-down; how often the schedule
// started again after a late wake-up; and the bytes the terminal got.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/edge_stats.h"
#include "morse/sender.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "platform/term/capabilities.h"

namespace {

constexpr uint16_t kDelayCount = 993;
constexpr uint16_t kToneHz = 30000;

struct RunResult {
  std::string label;
  std::vector<int64_t> edges;  // interface time
  std::vector<int64_t> nominal_ticks;
  double tick_ns = 0;
  uint64_t restarts = 0;
  size_t bytes = 0;
};

// The terminal's side: reads everything the program writes, except while stalled.
struct FarSide {
  int master = -1, slave = -1;
  std::atomic<bool> stalled{false};
  std::atomic<bool> stop{false};
  std::atomic<size_t> bytes{0};
  std::thread reader;

  void start() {
    reader = std::thread([this] {
      char buf[65536];
      while (!stop.load()) {
        if (stalled.load()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) bytes += static_cast<size_t>(n);
      }
    });
  }
  void stall(bool on) {
    stalled.store(on);
    tcflow(slave, on ? TCOOFF : TCOON);  // the program's writes stop here at once
  }
  void finish() {
    stop.store(true);
    if (reader.joinable()) reader.join();
  }
};

// Text on page 0 of the displayed screen, a line end scrolling all of it up.
struct Screen {
  uint16_t col = 0;
  void put(char c) {
    constexpr uint16_t kRows = 25, kCols = 80;
    if (c == '\r') return;
    if (c == '\n') {
      for (uint16_t r = 0; r + 1 < kRows; ++r)
        std::memmove(video_text_cell(0, r, 0), video_text_cell(0, static_cast<uint16_t>(r + 1), 0), kCols * 2);
      for (uint16_t k = 0; k < kCols; ++k) {
        uint8_t* cell = video_text_cell(0, kRows - 1, k);
        cell[0] = ' ';
        cell[1] = static_cast<uint8_t>(0x07 + 0x10 * (k % 7));  // colours change: SGR in every frame
      }
      col = 0;
      return;
    }
    if (col >= kCols) return;
    uint8_t* cell = video_text_cell(0, kRows - 1, col++);
    cell[0] = static_cast<uint8_t>(c);
    cell[1] = 0x1F;
  }
};

std::string message(double seconds, uint16_t dit, double tick_ns) {
  std::string traffic;
  for (const char* t : bench::kTraffic)
    for (const char* c = t; *c; ++c) traffic += *c == ' ' ? std::string(" \r\n") : std::string(1, *c);
  std::string text;
  for (size_t i = 0; static_cast<double>(bench::text_ticks(text, dit)) * tick_ns < seconds * 1e9; ++i)
    text += traffic[i % traffic.size()];
  return text;
}

RunResult run(const char* label, FarSide& far, double seconds, double stall_at, double stall_s, uint16_t dit) {
  Machine& m = machine();
  RunResult r;
  r.label = label;
  r.tick_ns = kDelayCount * m.clock.pass_ns();
  const std::string text = message(seconds, dit, r.tick_ns);
  r.nominal_ticks = bench::nominal_edge_ticks(text, dit);
  const size_t first_edge = sim_key_edges().size();
  const uint64_t restarts0 = m.clock.schedule_restarts();
  const size_t bytes0 = far.bytes.load();

  std::thread controller;
  std::atomic<bool> done{false};
  if (stall_s > 0) {
    controller = std::thread([&] {
      const auto t0 = std::chrono::steady_clock::now();
      const auto wait_until = [&](double s) {
        while (!done.load() && std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(s))
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      };
      wait_until(stall_at);
      far.stall(true);
      wait_until(stall_at + stall_s);
      far.stall(false);
    });
  }
  Screen screen;
  for (char c : text) {
    send_morse_char(static_cast<uint8_t>(c), kToneHz, dit, kDelayCount);
    screen.put(c);
  }
  done.store(true);
  if (controller.joinable()) controller.join();
  far.stall(false);

  const std::vector<LineEdge>& all = sim_key_edges();
  for (size_t i = first_edge; i < all.size(); ++i) r.edges.push_back(all[i].at_ns);
  r.restarts = m.clock.schedule_restarts() - restarts0;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the screen drains
  r.bytes = far.bytes.load() - bytes0;
  return r;
}

void report(const RunResult& r, uint16_t dit) {
  std::printf("%s: %zu edges, %.1f s nominal, dit %u ticks of %u passes\n", r.label.c_str(), r.edges.size(),
              static_cast<double>(r.nominal_ticks.empty() ? 0 : r.nominal_ticks.back()) * r.tick_ns / 1e9, dit,
              kDelayCount);
  if (r.edges.size() != r.nominal_ticks.size() || r.edges.size() < 3) {
    std::printf("  key edges: %zu seen, %zu expected\n", r.edges.size(), r.nominal_ticks.size());
    return;
  }
  std::vector<double> err_us, restarted_err_us, length_err_us;
  double longest_down_ms = 0;
  // The nominal schedule started again, as the clock does, where an edge came
  // more than Clock::kLateRestartNs late.
  double restarted = static_cast<double>(r.edges[1]);
  for (size_t i = 1; i < r.edges.size(); ++i) {
    if (i > 1) {
      restarted += static_cast<double>(r.nominal_ticks[i] - r.nominal_ticks[i - 1]) * r.tick_ns;
      restarted_err_us.push_back((static_cast<double>(r.edges[i]) - restarted) / 1000.0);
      if (static_cast<double>(r.edges[i]) - restarted > static_cast<double>(Clock::kLateRestartNs))
        restarted = static_cast<double>(r.edges[i]);
    }
    const double nominal =
        static_cast<double>(r.edges[1]) + static_cast<double>(r.nominal_ticks[i] - r.nominal_ticks[1]) * r.tick_ns;
    err_us.push_back((static_cast<double>(r.edges[i]) - nominal) / 1000.0);
    const double length = static_cast<double>(r.edges[i] - r.edges[i - 1]);
    const double nominal_length = static_cast<double>(r.nominal_ticks[i] - r.nominal_ticks[i - 1]) * r.tick_ns;
    length_err_us.push_back((length - nominal_length) / 1000.0);
    if (i % 2 == 1) longest_down_ms = std::max(longest_down_ms, length / 1e6);  // edges alternate, down first
  }
  bench::print_row("key edges, from the 2nd", err_us.size(), bench::summarize(err_us));
  bench::print_row("key edges, schedule restarted", restarted_err_us.size(), bench::summarize(restarted_err_us));
  bench::print_row("element lengths", length_err_us.size(), bench::summarize(length_err_us));
  const auto over = [](const std::vector<double>& v, double us) {
    return std::count_if(v.begin(), v.end(), [us](double e) { return std::fabs(e) > us; });
  };
  std::printf("  edges off by more than 20 us: %td, more than 200 us: %td\n", over(err_us, 20), over(err_us, 200));
  std::printf("  elements off by more than 20 us: %td, more than 200 us: %td\n", over(length_err_us, 20),
              over(length_err_us, 200));
  const double shortest_us = *std::min_element(length_err_us.begin(), length_err_us.end());
  std::printf("  shortest element against nominal: %+.2f us; longest key-down %.2f ms (a dah is %.2f ms)\n",
              shortest_us, longest_down_ms, 3.0 * dit * r.tick_ns / 1e6);
  std::printf("  schedule restarts after a late wake-up: %llu\n", static_cast<unsigned long long>(r.restarts));
  std::printf("  bytes to the terminal: %zu\n", r.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 40, at = 15, stall = 10;
  int dit = 48;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--at")) at = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--stall")) stall = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--dit")) dit = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--at A] [--stall STALL] [--dit TICKS]\n", argv[0]);
      return 2;
    }
  }
  dit = std::clamp(dit, 1, 255);

  // The program's terminal is a pty; our own output goes where it went.
  FarSide far;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (openpty(&far.master, &far.slave, nullptr, nullptr, &ws) != 0) {
    std::perror("openpty");
    return 1;
  }
  std::fflush(stdout);
  const int saved_in = dup(0), saved_out = dup(1);
  dup2(far.slave, 0);
  dup2(far.slave, 1);
  far.start();

  MachineSettings settings;
  settings.clock = ClockKind::real;
  settings.rx.kind = RxSetting::Kind::idle;
  settings.audio.kind = AudioSetting::Kind::none;
  std::vector<RunResult> results;
  std::string error;
  try {
    install_machine(make_machine(settings));
    if (auto e = attach_terminal(machine(), choose_terminal_from_environment())) {
      error = *e;
    } else {
      results.push_back(run("terminal read all along", far, seconds, 0, 0, static_cast<uint16_t>(dit)));
      results.push_back(run("terminal stalled", far, seconds, at, stall, static_cast<uint16_t>(dit)));
    }
    uninstall_machine();
  } catch (const SettingsError& e) {
    error = e.message;
  }
  far.finish();
  dup2(saved_in, 0);
  dup2(saved_out, 1);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const RunResult& r : results) report(r, static_cast<uint16_t>(dit));
  if (results.size() == 2)
    std::printf("stall: %.1f s from %.1f s in (XOFF on the terminal's side, nothing read)\n", stall, at);
  return 0;
}
