// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/process.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/file/host_file.h"
#include "platform/process/emergency.h"
#include "platform/process/monotonic.h"

namespace {
std::function<void(int)> g_exit_handler;
bool g_keep_machine = false;
void (*g_teardown)() = nullptr;
std::vector<std::string> g_exit_notes;
int64_t g_exit_deadline_ns = 0;  // 0: not on the way out
std::atomic<bool> g_hung_up{false};

// Writes text to standard error through a non-blocking descriptor of its own
// where standard error could block (a terminal, a pipe), waiting for room
// until deadline_ns; what is not taken by then is dropped.
void write_to_stderr_by(const std::string& text, int64_t deadline_ns) {
  if (text.empty()) return;
  const int twin = open_nonblocking_twin(2);
  const int fd = twin >= 0 ? twin : 2;
  write_all(fd, text.data(), text.size(), [&] {
    const int64_t left = deadline_ns - monotonic_ns();
    if (left <= 0) return false;  // not taken: dropped
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left / 1'000'000 + 1));
    return true;
  });
  if (twin >= 0) close(twin);
}
}  // namespace

void set_exit_handler(std::function<void(int)> handler) { g_exit_handler = std::move(handler); }
void set_keep_machine_on_exit(bool keep) { g_keep_machine = keep; }
void set_exit_teardown(void (*teardown)()) { g_teardown = teardown; }
void set_exit_on_hangup(bool hung_up) { g_hung_up.store(hung_up); }

void add_exit_note(const std::string& line) {
  g_exit_notes.push_back(line);
  emergency_add_note(line);  // printed after a death by signal as well
}

std::vector<std::string> take_exit_notes() {
  emergency_clear_notes();
  return std::exchange(g_exit_notes, {});
}

int64_t exit_write_deadline_ns() {
  return g_exit_deadline_ns != 0 ? g_exit_deadline_ns : monotonic_ns() + kExitWriteNs;
}

void program_exit(int status) {
  std::fflush(stdout);
  if (g_exit_deadline_ns == 0) g_exit_deadline_ns = monotonic_ns() + (g_hung_up.load() ? 0 : kExitWriteNs);
  if (!g_keep_machine) {
    if (g_teardown) g_teardown();  // the terminal is restored (and stderr back) before the notes
    std::string notes;
    for (const std::string& note : take_exit_notes()) notes += note + "\n";
    write_to_stderr_by(notes, g_exit_deadline_ns);
  }
  g_exit_deadline_ns = 0;  // a test's handler may throw and the test go on
  if (g_exit_handler) g_exit_handler(status);
  std::fflush(nullptr);
  _exit(status);
}
