// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/interrupt.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "platform/process/line_latch.h"
#include "platform/process/process.h"
#include "platform/process/wake_pipe.h"

namespace {

std::atomic<int> g_pending{static_cast<int>(Interrupt::none)};
std::atomic<int> g_holds{0};
std::atomic<bool> g_resumed{false};
std::atomic<bool> g_have_timing{false};
pthread_t g_timing{};
std::array<std::atomic<int>, kInterruptWakeFds> g_wake_fds = {-1, -1, -1, -1};
std::atomic<void (*)()> g_suspend{nullptr};
std::atomic<void (*)()> g_resume{nullptr};

constexpr std::array<int, 3> kStopSignals = {SIGTSTP, SIGTTIN, SIGTTOU};

void wake_all() {
  for (auto& slot : g_wake_fds) {
    const int fd = slot.load();
    if (fd < 0) continue;
    wake_pipe_poke(fd);
  }
  // A sleep ends early only for a signal taken on the sleeping thread.
  if (g_have_timing.load() && !pthread_equal(pthread_self(), g_timing)) pthread_kill(g_timing, interrupt_wake_signal());
}

void on_interrupt(int sig) {
  const int saved_errno = errno;
  interrupt_request(sig == SIGHUP ? Interrupt::hangup : Interrupt::brk);
  errno = saved_errno;
}

std::atomic<bool> g_stop_held{false};

// Lines off, the terminal given back, stopped (async-signal-safe).
void stop_now() {
  line_latch_engage();
  if (auto suspend = g_suspend.load()) suspend();
  // SIGSTOP rather than the signal itself: a stop signal's default action
  // is dropped in an orphaned process group, and the key is already off.
  kill(getpid(), SIGSTOP);
  // Continued: SIGCONT's handler follows (at once, or when a handler this
  // runs in returns).
}

void on_stop(int) {
  const int saved_errno = errno;
  // Inside a hold (the calibration's tone) a stop would be measured as tone:
  // it waits for the hold's end.
  if (g_holds.load() > 0) {
    g_stop_held.store(true);
  } else {
    stop_now();
  }
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (auto resume = g_resume.load()) resume();
  g_resumed.store(true);
  wake_all();
  errno = saved_errno;
}

void on_wake(int) {}

void set_handler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sigfillset(&sa.sa_mask);  // nothing else runs while the lines are dropped
  sa.sa_handler = handler;  // no SA_RESTART: a sleep or read returns EINTR
  sigaction(sig, &sa, nullptr);
}

}  // namespace

int interrupt_wake_signal() { return SIGRTMIN + 6; }

void interrupt_install() {
  g_timing = pthread_self();
  g_have_timing.store(true);
  set_handler(interrupt_wake_signal(), on_wake);
  set_handler(SIGINT, on_interrupt);
  set_handler(SIGHUP, on_interrupt);
  for (int sig : kStopSignals) set_handler(sig, on_stop);
  set_handler(SIGCONT, on_continue);
}

void interrupt_remove() {
  for (int sig : {SIGINT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_DFL;
    sigaction(sig, &sa, nullptr);
  }
  g_have_timing.store(false);
}

void interrupt_request(Interrupt what) {
  int none = static_cast<int>(Interrupt::none);
  g_pending.compare_exchange_strong(none, static_cast<int>(what));
  line_latch_engage();
  wake_all();
}

void interrupt_reset() {
  g_pending.store(static_cast<int>(Interrupt::none));
  g_holds.store(0);
  g_stop_held.store(false);
  g_resumed.store(false);
  line_latch_clear();
}

Interrupt interrupt_pending() { return static_cast<Interrupt>(g_pending.load()); }

bool interrupt_ends_wait() { return g_pending.load() != static_cast<int>(Interrupt::none) && g_holds.load() == 0; }

void interrupt_poll() {
  const auto pending = static_cast<Interrupt>(g_pending.load());
  if (pending != Interrupt::none) {
    if (g_holds.load() > 0) return;
    if (pending == Interrupt::brk) add_exit_note(kBreakNote);
    program_exit(1);
  }
  if (g_resumed.exchange(false)) line_latch_clear();
}

InterruptHold::InterruptHold() { g_holds.fetch_add(1); }
InterruptHold::~InterruptHold() {
  if (g_holds.fetch_sub(1) == 1 && g_stop_held.exchange(false)) stop_now();
}

void interrupt_add_wake_fd(int fd) {
  for (auto& slot : g_wake_fds) {
    int empty = -1;
    if (slot.compare_exchange_strong(empty, fd)) return;
  }
}

void interrupt_remove_wake_fd(int fd) {
  for (auto& slot : g_wake_fds) {
    int mine = fd;
    slot.compare_exchange_strong(mine, -1);
  }
}

void interrupt_set_terminal_hooks(void (*suspend)(), void (*resume)()) {
  g_suspend.store(suspend);
  g_resume.store(resume);
}
