// SPDX-License-Identifier: GPL-3.0-or-later
// Wavequiver's sender beside libcw's, in one invocation: both key the same
// text at the same PARIS timing at the same time, each on its own thread, and
// every element (mark or space) is measured against its nominal length.
//
//   bench_libcw_side_by_side [--seconds S] [--load N] [--wpm W]... [--rt off|slice|on|all]
//
// Each row keys about S seconds (default 60) at W wpm (default 25 and 52), with
// the keying threads of both at ordinary priority (off), ordinary with the
// short time slice the program asks for where real-time priority is refused
// (slice), and SCHED_FIFO (on) (default all three), while N busy threads of
// ordinary priority (default 0), started and stopped by the bench, load the
// host. Wavequiver's key edges are the simulated interface's timestamps of its
// key-line writes (as in bench_morse_timing); libcw's, with its Null sound
// system, are taken in its keying callback. For each engine: element-length
// error median, p99 and max, the shortest element against nominal, elements
// whose length is off by more than 20 and 200 us, drift (total keyed length
// against nominal), and the keying thread's CPU time over wall time; for
// Wavequiver also the spin margin it settled on. A third thread, the bare
// loop, keys the same elements at the same time and priority with nothing but
// an absolute schedule, a sleep to 300 us before each edge and a spin to it:
// the floor the host itself sets for a keyer in user space at that moment.
#include <libcw.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "morse/pc_hardware.h"
#include "morse/sender.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "platform/process/realtime.h"

namespace {

constexpr uint16_t kDelayCount = 993;
constexpr uint16_t kToneHz = 30000;

int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

int64_t thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Amateur traffic with every character of the code table in it.
const char* const kTraffic[] = {
    "CQ CQ CQ DE QX3WQ QX3WQ K ",
    "QX3WQ DE QX7ZZ GM OM UR RST 599 599 NAME JO QTH HILLTOP/QX ",
    "RIG: 100W, ANT DIPOLE (40M); WX COLD - TEMP 5C. HW? ",
    "QX7ZZ DE QX3WQ TNX FER CALL 1234567890 ABCDEFGHIJKLMNOPQRSTUVWXYZ 73 ",
};

// Dots of each mark and space a text keys as, by one engine's code table;
// word gaps are marked 0 (each engine has its own, found from the keying).
std::vector<int> element_dots(const std::string& text, bool wavequiver) {
  std::vector<int> dots;
  for (char c : text) {
    if (c == ' ') {
      if (!dots.empty()) dots.back() = 0;
      continue;
    }
    std::string code;
    if (wavequiver) {
      code = find_morse_code(static_cast<uint8_t>(c))->elements;
    } else {
      char* r = cw_character_to_representation(c);
      code = r;
      std::free(r);
    }
    for (size_t i = 0; i < code.size(); ++i) {
      dots.push_back(code[i] == '-' ? 3 : 1);
      dots.push_back(i + 1 == code.size() ? 3 : 1);
    }
  }
  if (!dots.empty()) dots.pop_back();  // nothing after the last mark
  return dots;
}

std::string traffic_text(double seconds, int64_t dot_us) {
  std::string traffic;
  for (const char* t : kTraffic) {
    for (const char* p = t; *p; ++p) {
      const bool both = *p == ' ' || (find_morse_code(static_cast<uint8_t>(*p)) && cw_character_is_valid(*p));
      if (both) traffic += *p;
    }
  }
  std::string text;
  int64_t dots = 0;
  for (size_t i = 0; static_cast<double>(dots * dot_us) < seconds * 1e6; ++i) {
    const char c = traffic[i % traffic.size()];
    text += c;
    if (c == ' ') {
      dots += 4;
      continue;
    }
    for (char e : find_morse_code(static_cast<uint8_t>(c))->elements) dots += e == '-' ? 4 : 2;
    dots += 2;
  }
  while (text.back() == ' ') text.pop_back();
  return text;
}

struct Edge {
  int64_t at_ns;
  bool down;
};

struct Figures {
  size_t elements = 0;
  double median_us = 0, p99_us = 0, max_us = 0, shortest_us = 0;
  size_t over20 = 0, over200 = 0;
  double drift_pct = 0, cpu_pct = 0;
  int word_gap_dots = 0;
  std::string problem;  // set when the keying did not match the text
};

Figures analyse(const std::vector<Edge>& edges, const std::vector<int>& dots, double dot_ns, double cpu_ns) {
  Figures f;
  if (edges.size() != dots.size() + 1 || edges.empty() || !edges.front().down) {
    f.problem = std::to_string(edges.size()) + " key edges seen, " + std::to_string(dots.size() + 1) + " expected";
    return f;
  }
  // The word gap each engine keys, in whole dots, from the median of its own.
  std::vector<double> word_gaps;
  for (size_t i = 0; i < dots.size(); ++i) {
    if (dots[i] == 0) word_gaps.push_back(static_cast<double>(edges[i + 1].at_ns - edges[i].at_ns));
  }
  std::sort(word_gaps.begin(), word_gaps.end());
  f.word_gap_dots = word_gaps.empty() ? 7 : static_cast<int>(std::lround(word_gaps[word_gaps.size() / 2] / dot_ns));

  std::vector<double> err_us;
  double nominal_ns = 0;
  for (size_t i = 0; i < dots.size(); ++i) {
    const double nominal = (dots[i] == 0 ? f.word_gap_dots : dots[i]) * dot_ns;
    nominal_ns += nominal;
    err_us.push_back((static_cast<double>(edges[i + 1].at_ns - edges[i].at_ns) - nominal) / 1000.0);
  }
  f.elements = err_us.size();
  f.shortest_us = *std::min_element(err_us.begin(), err_us.end());
  std::vector<double> abs_us;
  for (double e : err_us) abs_us.push_back(std::fabs(e));
  std::sort(abs_us.begin(), abs_us.end());
  const auto at = [&](double q) { return abs_us[static_cast<size_t>(q * static_cast<double>(abs_us.size() - 1))]; };
  f.median_us = at(0.5);
  f.p99_us = at(0.99);
  f.max_us = abs_us.back();
  f.over20 = static_cast<size_t>(std::count_if(abs_us.begin(), abs_us.end(), [](double e) { return e > 20; }));
  f.over200 = static_cast<size_t>(std::count_if(abs_us.begin(), abs_us.end(), [](double e) { return e > 200; }));
  const double keyed_ns = static_cast<double>(edges.back().at_ns - edges.front().at_ns);
  f.drift_pct = 100.0 * (keyed_ns - nominal_ns) / nominal_ns;
  f.cpu_pct = 100.0 * cpu_ns / keyed_ns;
  return f;
}

void print_figures(const char* engine, const Figures& f) {
  if (!f.problem.empty()) {
    std::printf("  %-10s %s\n", engine, f.problem.c_str());
    return;
  }
  std::printf(
      "  %-10s n=%-5zu element error us: median %7.2f  p99 %8.2f  max %8.2f  shortest %+9.2f"
      "  >20us %-4zu >200us %-4zu drift %+.6f%%  cpu/wall %5.2f%%  word gap %d dots\n",
      engine, f.elements, f.median_us, f.p99_us, f.max_us, f.shortest_us, f.over20, f.over200, f.drift_pct, f.cpu_pct,
      f.word_gap_dots);
}

// libcw's keying, seen from its callback on its generator thread.
struct LibcwKeying {
  std::mutex m;
  std::vector<Edge> edges;
  int64_t first_cpu_ns = 0, last_cpu_ns = 0;
  bool recording = false;
};
LibcwKeying g_libcw;

void libcw_key(void*, int state) {
  const int64_t now = monotonic_ns();
  const int64_t cpu = thread_cpu_ns();
  std::lock_guard lock(g_libcw.m);
  if (!g_libcw.recording) return;
  if (g_libcw.edges.empty()) g_libcw.first_cpu_ns = cpu;
  g_libcw.last_cpu_ns = cpu;
  g_libcw.edges.push_back({now, state != 0});
}

std::set<pid_t> task_ids() {
  std::set<pid_t> ids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(static_cast<pid_t>(std::stoi(e.path().filename().string())));
  }
  return ids;
}

// How the keying threads are scheduled in a row: ordinary; ordinary with the
// short slice the program asks for when real-time priority is refused; SCHED_FIFO.
enum class Priority { ordinary, short_slice, realtime };
const char* priority_name(Priority p) {
  return p == Priority::realtime ? "on" : p == Priority::short_slice ? "off, short slice" : "off";
}

bool set_thread_priority(pid_t tid, Priority priority) {
  sched_param p{};
  if (priority == Priority::short_slice) {
    return sched_setscheduler(tid, SCHED_OTHER, &p) == 0 && request_short_slice(tid);
  }
  p.sched_priority = priority == Priority::realtime ? kRealtimePriority : 0;
  return sched_setscheduler(tid, priority == Priority::realtime ? SCHED_FIFO : SCHED_OTHER, &p) == 0;
}

// The bare loop: no port, no debt, no adaptation; its edge is the moment its
// spin sees the deadline pass.
struct BareLoop {
  std::vector<Edge> edges;
  int64_t cpu_ns = 0;
};

constexpr int64_t kBareMarginNs = 300'000;

void bare_loop_key(BareLoop& out, const std::vector<int>& dots, int64_t dot_ns, int64_t start_ns, Priority priority) {
  set_thread_priority(0, priority);
  const int64_t cpu0 = thread_cpu_ns();
  int64_t due = start_ns;
  bool down = true;
  out.edges.reserve(dots.size() + 1);
  for (size_t i = 0; i <= dots.size(); ++i) {
    const int64_t wake = due - kBareMarginNs;
    const timespec ts{static_cast<time_t>(wake / 1'000'000'000), static_cast<long>(wake % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    int64_t now = monotonic_ns();
    while (now < due) now = monotonic_ns();
    out.edges.push_back({now, down});
    down = !down;
    if (i < dots.size()) due += (dots[i] == 0 ? 7 : dots[i]) * dot_ns;
  }
  out.cpu_ns = thread_cpu_ns() - cpu0;
}

struct Row {
  int wpm;
  Priority priority;
  Figures wq, cw, bare;
  int64_t margin_final_ns = 0, margin_min_ns = 0, margin_max_ns = 0;
  uint64_t late_wakeups = 0, restarts = 0, preempted = 0;
};

bool run_row(Row& row, double seconds, const std::vector<pid_t>& libcw_tids) {
  leave_realtime();
  if (row.priority == Priority::realtime) {
    const RealtimeGrant grant = enter_realtime();
    if (!grant.fifo) {
      std::printf("%d wpm, real-time on: refused (%s); row skipped\n", row.wpm, grant.refusal.c_str());
      return false;
    }
  } else if (row.priority == Priority::short_slice && !request_short_slice()) {
    std::printf("%d wpm, short slice: not taken by this kernel; row skipped\n", row.wpm);
    return false;
  }
  // libcw's own threads get the same priority as Wavequiver's timing thread.
  for (pid_t tid : libcw_tids) {
    if (!set_thread_priority(tid, row.priority)) std::printf("  (libcw's thread %d kept its priority)\n", tid);
  }

  // The same PARIS dot for both: libcw's whole microseconds, and a pass length
  // that makes Wavequiver's dit ticks come to exactly that.
  cw_set_send_speed(row.wpm);
  int dot_us = 0, dash_us = 0, eoe = 0, eoc = 0, eow = 0, additional = 0, adjustment = 0;
  cw_get_send_parameters(&dot_us, &dash_us, &eoe, &eoc, &eow, &additional, &adjustment);
  const auto dit_ticks = static_cast<uint16_t>(std::lround(1200.0 / row.wpm));
  MachineSettings settings;
  settings.clock = ClockKind::real;
  settings.pass_ns = dot_us * 1000.0 / (dit_ticks * double{kDelayCount});
  settings.rx.kind = RxSetting::Kind::idle;
  settings.audio.kind = AudioSetting::Kind::none;
  install_machine(make_machine(settings));
  Machine& m = machine();

  const std::string text = traffic_text(seconds, dot_us);
  int64_t text_dots = 0;
  for (int d : element_dots(text, true)) text_dots += d == 0 ? 7 : d;
  std::printf("%d wpm (dot %d us), real-time %s, %zu characters, %.1f s nominal\n", row.wpm, dot_us,
              priority_name(row.priority), text.size(), static_cast<double>(text_dots * dot_us) / 1e6);
  std::fflush(stdout);

  {
    std::lock_guard lock(g_libcw.m);
    g_libcw.edges.clear();
    g_libcw.edges.reserve(text.size() * 12);
    g_libcw.recording = true;
  }
  // libcw's tone queue is fed a little ahead of its keying, from a thread of
  // the bench's own, as a program using it would.
  std::thread feeder([&] {
    for (char c : text) {
      while (cw_get_tone_queue_length() > 60) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      cw_send_character(c);
    }
    while (cw_get_tone_queue_length() > 0 || cw_is_tone_busy()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  BareLoop bare;
  std::thread bare_thread(bare_loop_key, std::ref(bare), element_dots(text, true), int64_t{dot_us} * 1000,
                          monotonic_ns() + 50'000'000, row.priority);

  row.margin_min_ns = row.margin_max_ns = m.clock.spin_margin_ns();
  const int64_t cpu0 = thread_cpu_ns();
  size_t sent = 0;
  for (char c : text) {
    send_morse_char(static_cast<uint8_t>(c), kToneHz, dit_ticks, kDelayCount);
    // The margin after the first few characters, once it has seen some wake-ups.
    if (++sent > 8) {
      row.margin_min_ns = std::min(row.margin_min_ns, m.clock.spin_margin_ns());
      row.margin_max_ns = std::max(row.margin_max_ns, m.clock.spin_margin_ns());
    }
  }
  const int64_t wq_cpu = thread_cpu_ns() - cpu0;
  row.margin_final_ns = m.clock.spin_margin_ns();
  row.late_wakeups = m.clock.late_wakeups();
  row.preempted = m.clock.preempted_spins();
  row.restarts = m.clock.schedule_restarts();
  std::vector<Edge> wq_edges;
  for (const LineEdge& e : sim_key_edges()) wq_edges.push_back({e.at_ns, e.level});
  uninstall_machine();
  feeder.join();
  bare_thread.join();
  std::vector<Edge> cw_edges;
  int64_t cw_cpu = 0;
  {
    std::lock_guard lock(g_libcw.m);
    g_libcw.recording = false;
    cw_edges = g_libcw.edges;
    cw_cpu = g_libcw.last_cpu_ns - g_libcw.first_cpu_ns;
  }

  const double dot_ns = dot_us * 1000.0;
  row.wq = analyse(wq_edges, element_dots(text, true), dot_ns, static_cast<double>(wq_cpu));
  row.cw = analyse(cw_edges, element_dots(text, false), dot_ns, static_cast<double>(cw_cpu));
  row.bare = analyse(bare.edges, element_dots(text, true), dot_ns, static_cast<double>(bare.cpu_ns));
  print_figures("wavequiver", row.wq);
  std::printf(
      "  %-10s spin margin settled at %.0f us (%.0f to %.0f us over the row), %llu sleeps woke later than it,"
      " %llu schedule restarts, %llu spins preempted\n",
      "", static_cast<double>(row.margin_final_ns) / 1000.0, static_cast<double>(row.margin_min_ns) / 1000.0,
      static_cast<double>(row.margin_max_ns) / 1000.0, static_cast<unsigned long long>(row.late_wakeups),
      static_cast<unsigned long long>(row.restarts), static_cast<unsigned long long>(row.preempted));
  print_figures("libcw", row.cw);
  print_figures("bare loop", row.bare);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  int load = 0;
  std::vector<int> wpms;
  const std::vector<Priority> all = {Priority::ordinary, Priority::short_slice, Priority::realtime};
  std::vector<Priority> priorities = all;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) {
      seconds = std::atof(argv[i + 1]);
    } else if (!std::strcmp(argv[i], "--load")) {
      load = std::max(0, std::atoi(argv[i + 1]));
    } else if (!std::strcmp(argv[i], "--wpm")) {
      wpms.push_back(std::clamp(std::atoi(argv[i + 1]), 5, 52));
    } else if (!std::strcmp(argv[i], "--rt") && !std::strcmp(argv[i + 1], "off")) {
      priorities = {Priority::ordinary};
    } else if (!std::strcmp(argv[i], "--rt") && !std::strcmp(argv[i + 1], "slice")) {
      priorities = {Priority::short_slice};
    } else if (!std::strcmp(argv[i], "--rt") && !std::strcmp(argv[i + 1], "on")) {
      priorities = {Priority::realtime};
    } else if (!std::strcmp(argv[i], "--rt") && !std::strcmp(argv[i + 1], "all")) {
      priorities = all;
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--load N] [--wpm W]... [--rt off|slice|on|all]\n", argv[0]);
      return 2;
    }
  }
  if (wpms.empty()) wpms = {25, 52};

  // The load: busy threads of ordinary priority, started before anything here
  // runs real-time.
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < load; ++i) {
    busy.emplace_back([&] {
      leave_realtime();
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  std::printf("load: %d busy threads of ordinary priority on %u cores\n", load, std::thread::hardware_concurrency());

  const std::set<pid_t> before = task_ids();
  if (cw_generator_new(CW_AUDIO_NULL, nullptr) != CW_SUCCESS || cw_generator_start() != CW_SUCCESS) {
    std::fprintf(stderr, "libcw: no generator with the Null sound system\n");
    return 1;
  }
  cw_register_keying_callback(libcw_key, nullptr);
  cw_set_gap(0);
  cw_set_weighting(50);
  std::vector<pid_t> libcw_tids;
  for (pid_t id : task_ids()) {
    if (!before.count(id)) libcw_tids.push_back(id);
  }

  std::vector<Row> rows;
  for (int wpm : wpms) {
    for (Priority p : priorities) {
      Row row{wpm, p, {}, {}, {}};
      if (run_row(row, seconds, libcw_tids)) rows.push_back(row);
    }
  }
  leave_realtime();
  cw_generator_stop();
  cw_generator_delete();
  stop = true;
  for (std::thread& t : busy) t.join();

  std::printf(
      "\n| wpm | RT | load | engine | median / p99 / max us | shortest us | >20 / >200 us | drift | cpu/wall | margin "
      "us |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    for (int e = 0; e < 3; ++e) {
      const Figures& f = e == 0 ? r.wq : e == 1 ? r.cw : r.bare;
      if (!f.problem.empty()) continue;
      char margin[32] = "";
      if (e == 0) std::snprintf(margin, sizeof margin, "%.0f", r.margin_final_ns / 1000.0);
      std::printf("| %d | %s | %d | %s | %.2f / %.2f / %.2f | %+.2f | %zu / %zu | %+.6f %% | %.2f %% | %s |\n", r.wpm,
                  priority_name(r.priority), load,
                  e == 0   ? "wavequiver"
                  : e == 1 ? "libcw"
                           : "bare loop",
                  f.median_us, f.p99_us, f.max_us, f.shortest_us, f.over20, f.over200, f.drift_pct, f.cpu_pct, margin);
    }
  }
  return 0;
}
