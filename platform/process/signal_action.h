// SPDX-License-Identifier: GPL-3.0-or-later
// One way to take a signal: the action found is kept, and put back when the
// handle goes, but only while the handle's own action is still the one
// installed (an action installed over it since is left alone). Handles
// released in the reverse order of their installing leave each signal as it
// was.
#pragma once

#include <signal.h>

struct SignalOptions {
  // Every signal blocked while the handler runs: nothing else runs while the
  // lines are dropped.
  bool block_all = true;
  // A read or wait the signal lands in goes on (SA_RESTART); else it returns EINTR.
  bool restart = false;
  // The action found runs after the handler, when it is a handler of its own
  // (not the default action, not ignored). A chained handle installed over
  // another stands in for it until it goes; the action found before both
  // still runs after it.
  bool chain = false;
};

class SignalAction {
 public:
  SignalAction() = default;
  // Installs handler (or SIG_IGN) for sig. Not from a signal handler.
  SignalAction(int sig, void (*handler)(int), SignalOptions options = {});
  SignalAction(SignalAction&& other) noexcept { *this = static_cast<SignalAction&&>(other); }
  SignalAction& operator=(SignalAction&& other) noexcept;
  SignalAction(const SignalAction&) = delete;
  SignalAction& operator=(const SignalAction&) = delete;
  ~SignalAction() { reset(); }
  // The action found goes back, if this one is still installed.
  void reset();
  bool active() const { return sig_ != 0; }

 private:
  int sig_ = 0;
  void (*handler_)(int) = nullptr;
  bool chained_ = false;
  void (*under_)(int) = nullptr;  // chained over another chained handle: its handler
  struct sigaction previous_ {};
};
