// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/interrupt.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "platform/process/line_guard.h"
#include "platform/process/line_latch.h"
#include "platform/process/process.h"
#include "platform/process/signal_action.h"

namespace {

std::atomic<int> g_pending{static_cast<int>(Interrupt::none)};
std::atomic<int> g_holds{0};
std::atomic<bool> g_resumed{false};
std::atomic<bool> g_have_timing{false};
pthread_t g_timing{};

void wake_all() {
  line_guard().run(GuardEvent::wake);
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
  line_guard().run(GuardEvent::stop);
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
  line_guard().run(GuardEvent::resume);
  g_resumed.store(true);
  wake_all();
  errno = saved_errno;
}

void on_wake(int) {}

// Every signal blocked while one runs (nothing else runs while the lines are
// dropped), no SA_RESTART: a sleep or read returns EINTR.
std::array<SignalAction, 6> g_actions;

}  // namespace

int interrupt_wake_signal() { return SIGRTMIN + 6; }

void interrupt_install() {
  interrupt_remove();
  g_timing = pthread_self();
  g_have_timing.store(true);
  // For the process's life: another thread may still send it after a remove.
  static const SignalAction wake(interrupt_wake_signal(), on_wake);
  g_actions[0] = SignalAction(SIGINT, on_interrupt);
  g_actions[1] = SignalAction(SIGHUP, on_interrupt);
  g_actions[2] = SignalAction(SIGTSTP, on_stop);
  g_actions[3] = SignalAction(SIGTTIN, on_stop);
  g_actions[4] = SignalAction(SIGTTOU, on_stop);
  g_actions[5] = SignalAction(SIGCONT, on_continue);
}

void interrupt_remove() {
  for (auto it = g_actions.rbegin(); it != g_actions.rend(); ++it) it->reset();
  g_have_timing.store(false);
}

void interrupt_request(Interrupt what) {
  int none = static_cast<int>(Interrupt::none);
  if (g_pending.compare_exchange_strong(none, static_cast<int>(what)) && what == Interrupt::hangup)
    set_exit_on_hangup(true);
  line_latch_engage();
  wake_all();
}

void interrupt_reset() {
  g_pending.store(static_cast<int>(Interrupt::none));
  set_exit_on_hangup(false);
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
