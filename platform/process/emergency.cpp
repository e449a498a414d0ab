// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/emergency.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

#include "platform/file/host_file.h"
#include "platform/process/line_guard.h"
#include "platform/process/signal_action.h"

namespace {

std::atomic<bool> g_hooks_ran{false};
// The terminal's restore and the notes, while the handlers are installed.
LineGuard::Registration g_terminal_guard;
LineGuard::Registration g_notes_guard;

std::atomic<bool> g_armed{false};
int g_in_fd = -1;
int g_out_fd = -1;
termios g_saved{};
std::atomic<int> g_exit_row{0};
char g_restore[kEmergencyRestoreBytes] = "\x1b[0m\x1b[0 q\x1b[?25h";
std::atomic<size_t> g_restore_len{sizeof "\x1b[0m\x1b[0 q\x1b[?25h" - 1};
std::atomic<bool> g_exit_line_end{false};

// The lines for after exit, as bytes ready to write: a signal handler can
// neither format nor allocate. The length is published after the bytes.
std::array<char, 4096> g_notes{};
std::atomic<size_t> g_notes_length{0};
std::atomic<int> g_notes_fd{2};

// Every signal whose default action ends the process (but SIGKILL, which
// cannot be caught, and SIGXFSZ, ignored so that a write past the file-size
// limit fails with EFBIG and is handled where it was made): none may leave a
// line keyed.
constexpr std::array<int, 18> kSignals = {SIGINT,  SIGTERM, SIGQUIT, SIGHUP,  SIGSEGV,   SIGBUS,
                                          SIGFPE,  SIGILL,  SIGABRT, SIGTRAP, SIGSYS,    SIGPIPE,
                                          SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
std::array<SignalAction, kSignals.size()> g_actions;
SignalAction g_ignore_file_size;

// A terminal slow to read gets a little patience; after that, or on an
// error, nothing more can be done from here.
void write_patiently(int fd, const char* s, size_t n) {
  int waits = 0;
  write_all(fd, s, n, [&] {
    if (waits++ >= 5) return false;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 40);
    return true;
  });
}

// Decimal digits without the C library (not async-signal-safe).
size_t put_number(char* out, int n) {
  char tmp[12];
  size_t len = 0;
  do tmp[len++] = static_cast<char>('0' + n % 10), n /= 10;
  while (n > 0 && len < sizeof tmp);
  for (size_t i = 0; i < len; ++i) out[i] = tmp[len - 1 - i];
  return len;
}

void put_terminal_back();

void on_fatal_signal(int sig) {
  if (!g_hooks_ran.exchange(true)) line_guard().run(GuardEvent::fatal);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once this handler returns
}

}  // namespace

void emergency_arm_terminal(int in_fd, int out_fd, const termios& saved) {
  g_in_fd = in_fd;
  g_out_fd = out_fd;
  g_saved = saved;
  g_armed.store(true);
}

void emergency_disarm_terminal() { g_armed.store(false); }

void emergency_set_restore_bytes(const std::string& bytes) {
  const size_t n = bytes.size() < sizeof g_restore ? bytes.size() : sizeof g_restore;
  g_restore_len.store(0);
  bytes.copy(g_restore, n);
  g_restore_len.store(n);
}

void emergency_set_exit_cursor(int row, bool line_end) {
  g_exit_row.store(row);
  g_exit_line_end.store(line_end);
}

void emergency_restore_terminal() {
  if (!g_armed.exchange(false)) return;
  put_terminal_back();
}

void emergency_suspend_terminal() {
  if (g_armed.load()) put_terminal_back();
}

namespace {
void put_terminal_back() {
  // Attributes, character set and cursor as the terminal had them, then below the last frame.
  char buf[kEmergencyRestoreBytes + 32];
  size_t n = g_restore_len.load();
  for (size_t i = 0; i < n; ++i) buf[i] = g_restore[i];
  for (const char* p = "\x1b["; *p; ++p) buf[n++] = *p;
  n += put_number(buf + n, g_exit_row.load() + 1);
  for (const char* p = ";1H"; *p; ++p) buf[n++] = *p;
  if (g_exit_line_end.load()) buf[n++] = '\r', buf[n++] = '\n';
  write_patiently(g_out_fd, buf, n);
  // At once: TCSAFLUSH would first wait for the output to drain, which a
  // terminal whose output is stopped never does. Keys typed but not read are
  // dropped all the same, so none reaches the shell.
  tcflush(g_in_fd, TCIFLUSH);
  tcsetattr(g_in_fd, TCSANOW, &g_saved);
}
}  // namespace

void emergency_add_note(std::string_view line) {
  const size_t at = g_notes_length.load();
  if (at + line.size() + 1 > g_notes.size()) return;  // kept for the orderly exit only
  std::copy(line.begin(), line.end(), g_notes.begin() + static_cast<std::ptrdiff_t>(at));
  g_notes[at + line.size()] = '\n';
  g_notes_length.store(at + line.size() + 1);
}

void emergency_clear_notes() { g_notes_length.store(0); }

void emergency_set_notes_fd(int fd) { g_notes_fd.store(fd); }

int emergency_notes_fd() { return g_notes_fd.load(); }

void emergency_write_notes() {
  const size_t n = g_notes_length.exchange(0);
  if (n > 0) write_patiently(g_notes_fd.load(), g_notes.data(), n);
}

void emergency_install_signal_handlers() {
  emergency_remove_signal_handlers();
  g_terminal_guard = line_guard().add<emergency_restore_terminal>(GuardEvent::fatal, GuardStage::terminal);
  g_notes_guard = line_guard().add<emergency_write_notes>(GuardEvent::fatal, GuardStage::notes);
  // A second signal while the lines are being dropped waits until they are.
  for (size_t i = 0; i < kSignals.size(); ++i) g_actions[i] = SignalAction(kSignals[i], on_fatal_signal);
  g_ignore_file_size = SignalAction(SIGXFSZ, SIG_IGN);
}

void emergency_remove_signal_handlers() {
  g_ignore_file_size.reset();
  for (auto it = g_actions.rbegin(); it != g_actions.rend(); ++it) it->reset();
  g_terminal_guard.reset();
  g_notes_guard.reset();
}
