// SPDX-License-Identifier: GPL-3.0-or-later
// The host-device path on a pseudo-terminal given modem lines by the shim:
// how close each DTR edge lands to its nominal time, and what the path costs
// in CPU while keying and while receiving (watcher on TIOCMIWAIT, and polling).
//
//   build/bench/bench_host_device [repeats]
//
// Needs the shim (target wq_modem_shim); found next to the tests, or named by
// WQ_MODEM_SHIM. The program runs itself again with the shim preloaded.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "morse/receiver.h"
#include "morse/sender.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "platform/serial/sim_interface.h"
#include "tests/support/modem_shim/modem_shim.h"
#include "tests/support/modem_shim/shim_keyer.h"
#include "tests/support/test_settings.h"

namespace {

// 48 ticks make one dit. bench_receiving keys its carrier with 48 ms dits to match and passes the
// receiver 3 * 48 = 144.
constexpr uint16_t kDitTicks = 48;  // 25 wpm
constexpr uint16_t kDelayCount = 993;
const char* kText = "PARIS PARIS ";

// RUSAGE_SELF adds up every thread of the process, so a difference of two readings includes the
// watcher and keyer threads, not just the caller.
double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

MachineSettings settings_with(ClockKind clock) {
  MachineSettings s = test_settings();
  s.clock = clock;
  return s;
}

// kText holds PARIS twice, so 3 repeats key six words. Its trailing space keeps a word gap between
// repeats.
void send_text(int repeats) {
  for (int r = 0; r < repeats; ++r)
    for (const char* p = kText; *p; ++p) send_morse_char(static_cast<uint8_t>(*p), 30000, kDitTicks, kDelayCount);
}

// Edge times (ns, from the first edge) of the text keyed on the simulated interface.
std::vector<int64_t> nominal_edges(int repeats) {
  // Same sender and text as the measured run, but in virtual time, so the host's scheduling does
  // not shift these edges.
  install_machine(make_machine(settings_with(ClockKind::virtual_time)));
  send_text(repeats);
  std::vector<int64_t> out;
  for (const LineEdge& e : sim_key_edges()) out.push_back(e.at_ns - sim_key_edges().front().at_ns);
  uninstall_machine();
  return out;
}

// Takes its own copy, so sorting leaves the caller's order alone. The index is cut down to a whole
// number: q 0.99 of 200 values gives 197.01, so element 197. An empty vector gives 0.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// The nominal edges come first because nominal_edges installs and removes a machine of its own.
void bench_keying(wq_shim_lines* shim, const std::string& device, int repeats) {
  const std::vector<int64_t> nominal = nominal_edges(repeats);
  MachineSettings s = settings_with(ClockKind::real);
  s.com[3] = {ComSetting::Kind::device, device};
  install_machine(make_machine(s));
  // Read after install_machine, so line changes logged while the machine is being set up are not
  // taken for key edges.
  const uint32_t first = wq_shim_load(&shim->out_count);
  const double cpu0 = cpu_seconds();
  const auto wall0 = std::chrono::steady_clock::now();
  send_text(repeats);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = cpu_seconds() - cpu0;
  uninstall_machine();

  // Every logged change is a DTR edge: RTS never moves here.
  std::vector<int64_t> real;
  // The count is cut to the log's capacity, so no index runs past the end of out_log.
  const uint32_t last = std::min<uint32_t>(wq_shim_load(&shim->out_count), WQ_SHIM_LOG);
  for (uint32_t i = first; i < last; ++i) real.push_back(shim->out_log[i].mono_ns);
  const size_t n = std::min(real.size(), nominal.size());
  std::vector<double> err_us;
  // Starts at 1 because edge 0 is the zero of both time scales. A real edge 48,020,000 ns after
  // the first, against a nominal 48,000,000, gives 20 us.
  for (size_t i = 1; i < n; ++i) err_us.push_back(std::fabs(((real[i] - real[0]) - nominal[i]) / 1000.0));
  // Apart from a constant offset (the schedule starts just after the first edge), how much edges wander.
  const double offset = quantile(err_us, 0.5);
  // With errors of 18, 20 and 25 us the offset is 20, and the wander 2, 0 and 5.
  std::vector<double> wander_us;
  for (double e : err_us) wander_us.push_back(std::fabs(e - offset));
  std::printf(
      "keying   %zu DTR edges (nominal %zu) over %.2f s: |edge - nominal| us median %.1f  p99 %.1f  max %.1f;"
      " about the median: p99 %.1f  max %.1f   cpu/wall %.1f%%\n",
      real.size(), nominal.size(), wall, offset, quantile(err_us, 0.99),
      err_us.empty() ? 0 : *std::max_element(err_us.begin(), err_us.end()), quantile(wander_us, 0.99),
      wander_us.empty() ? 0 : *std::max_element(wander_us.begin(), wander_us.end()), 100 * cpu / wall);
}

void bench_receiving(wq_shim_lines* shim, const std::string& device, int repeats, const char* label) {
  MachineSettings s = settings_with(ClockKind::real);
  // com[0] goes with the port read below: 0x3FE is the modem status register of COM1, base 0x3F8
  // plus 6.
  s.com[0] = {ComSetting::Kind::device, device};
  install_machine(make_machine(s));
  // The far side keys PARIS at 25 wpm on the carrier.
  const std::string code = ".--./.-/.-./../...//";
  std::atomic<bool> done{false};
  std::thread keyer([&] {
    // The first mark is due 50 ms ahead, which gives the receive loop time to start.
    auto t = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    const auto dit = std::chrono::milliseconds(48);
    // Each repeat starts from the time the previous call returned, not from the clock.
    for (int r = 0; r < repeats; ++r) t = shim_key_carrier(shim, code, dit, t);
    // Waits 4 * 48 = 192 ms past the end of the keying, so the last letter can be received before
    // the loop is told to stop.
    std::this_thread::sleep_until(t + 4 * dit);
    done = true;
  });
  std::string got;
  const double cpu0 = cpu_seconds();
  const auto wall0 = std::chrono::steady_clock::now();
  // The flag is looked at only between characters, so the loop ends once the call in progress
  // returns.
  while (!done) {
    const char c = static_cast<char>(receive_morse_char(0x3FE, 3 * kDitTicks, 1489) & 0xFF);
    // Spaces are dropped because the expected text has none: 2 repeats must give PARISPARIS.
    if (c != ' ') got += c;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = cpu_seconds() - cpu0;
  keyer.join();
  uninstall_machine();
  std::string want;
  for (int r = 0; r < repeats; ++r) want += "PARIS";
  std::printf("receive  %-10s %.2f s: decoded %s   cpu/wall %.1f%% (receiver, watcher and keyer)\n", label, wall,
              got == want ? "all correct" : ("WRONG: " + got).c_str(), 100 * cpu / wall);
}

int child(int repeats) {
  const int fd = open(getenv("WQ_SHIM_LINES"), O_RDWR);
  // A failed open becomes MAP_FAILED too, so one test covers both. MAP_SHARED lets this process
  // see what is written through other mappings of the file.
  void* p = fd < 0 ? MAP_FAILED : mmap(nullptr, sizeof(wq_shim_lines), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return 2;
  auto* shim = static_cast<wq_shim_lines*>(p);
  // O_NOCTTY keeps the pty from becoming the controlling terminal. The slave can be opened only
  // after unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 2;
  const std::string device = ptsname(master);
  if (getenv("WQ_SHIM_NO_MIWAIT")) {
    bench_receiving(shim, device, repeats, "(polling)");
  } else {
    bench_keying(shim, device, repeats);
    bench_receiving(shim, device, repeats, "(line wait)");
  }
  return 0;
}

// LD_PRELOAD takes effect only when a program is loaded, hence fork and exec. Returns the child's
// exit code, 3 if it did not exit normally, or 2 if the lines file could not be written.
int run_child(const std::string& shim_path, const std::string& self, const char* repeats, bool poll) {
  char dir_template[] = "/tmp/wq_bench_XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string lines = dir + "/lines";
  const int fd = open(lines.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  wq_shim_lines init{};
  init.magic = WQ_SHIM_MAGIC;
  // Writing the whole struct gives the file its full size; touching a mapped page beyond the end
  // of the file would raise SIGBUS.
  if (fd < 0 || write(fd, &init, sizeof init) != static_cast<ssize_t>(sizeof init)) return 2;
  close(fd);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("LD_PRELOAD", shim_path.c_str(), 1);
    // This variable also sends the new process into child() in main, so it does not start children
    // again.
    setenv("WQ_SHIM_LINES", lines.c_str(), 1);
    // A preloaded library comes ahead of the ASan runtime, which would otherwise refuse to start
    // in a sanitizer build.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    if (poll) setenv("WQ_SHIM_NO_MIWAIT", "1", 1);
    execl(self.c_str(), self.c_str(), repeats, static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips flushing the stdio buffers copied from the parent.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which max raises to 1.
  const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  if (getenv("WQ_SHIM_LINES")) return child(repeats);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string shim = getenv("WQ_MODEM_SHIM") ? getenv("WQ_MODEM_SHIM") : "";
  // From build/bench/bench_host_device, two parents up is build, giving
  // build/tests/libwq_modem_shim.so.
  if (shim.empty()) shim = std::filesystem::path(self).parent_path().parent_path() / "tests/libwq_modem_shim.so";
  if (!std::filesystem::exists(shim)) {
    std::fprintf(stderr, "bench_host_device: no shim at %s (build wq_modem_shim, or set WQ_MODEM_SHIM)\n",
                 shim.c_str());
    return 2;
  }
  const std::string reps = std::to_string(repeats);
  const int a = run_child(shim, self, reps.c_str(), false);
  const int b = run_child(shim, self, reps.c_str(), true);
  // Both runs take place even if the first fails; the first non-zero status is returned.
  return a != 0 ? a : b;
}
