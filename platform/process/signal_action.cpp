// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/signal_action.h"

#include <array>
#include <atomic>
#include <utility>

namespace {

// A chained signal's handler and the action found, read by the dispatcher.
struct Chain {
  std::atomic<void (*)(int)> handler{nullptr};
  struct sigaction previous {};
};
std::array<Chain, 65> g_chains;  // one a signal, 1 to SIGRTMAX

// Calls the chain's current handler first, then the action kept in previous. SIG_DFL and SIG_IGN
// are markers, not functions, so they are never called: a default action does not happen here.
void dispatch(int sig, siginfo_t* info, void* context) {
  Chain& c = g_chains[static_cast<size_t>(sig)];
  if (auto handler = c.handler.load()) handler(sig);
  const struct sigaction& before = c.previous;
  if ((before.sa_flags & SA_SIGINFO) != 0) {
    if (before.sa_sigaction) before.sa_sigaction(sig, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(sig);
  }
}

// Chained handles all install dispatch, so a match says only that the chain is in place, not whose
// handler it runs.
bool installed_is(const struct sigaction& now, bool chained, void (*handler)(int)) {
  if (chained) return (now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == dispatch;
  return (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == handler;
}

}  // namespace

SignalAction::SignalAction(int sig, void (*handler)(int), SignalOptions options)
    : sig_(sig), handler_(handler), chained_(options.chain) {
  struct sigaction sa {};
  if (options.block_all) {
    sigfillset(&sa.sa_mask);
  } else {
    sigemptyset(&sa.sa_mask);
  }
  sa.sa_flags = options.restart ? SA_RESTART : 0;
  // The table covers 1 to 64; a signal outside it, such as 65, is installed unchained.
  if (chained_ && (sig <= 0 || static_cast<size_t>(sig) >= g_chains.size())) chained_ = false;
  if (chained_) {
    Chain& c = g_chains[static_cast<size_t>(sig)];
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    // With dispatch already in place, previous must stay as it is: storing dispatch there would
    // make it call itself without end.
    if (installed_is(now, true, nullptr)) {
      under_ = c.handler.load();
    } else {
      c.previous = now;  // what runs after the chained handlers
    }
    // Stored before dispatch is installed, so the first signal finds its handler.
    c.handler.store(handler);
    sa.sa_flags |= SA_SIGINFO;
    sa.sa_sigaction = dispatch;
  } else {
    sa.sa_handler = handler;
  }
  sigaction(sig, &sa, &previous_);
}

SignalAction& SignalAction::operator=(SignalAction&& other) noexcept {
  if (this != &other) {
    reset();
    // Zeroing the source's sig_ makes its reset return at once, so the action is put back by one
    // handle only.
    sig_ = std::exchange(other.sig_, 0);
    handler_ = other.handler_;
    chained_ = other.chained_;
    under_ = other.under_;
    previous_ = other.previous_;
  }
  return *this;
}

void SignalAction::reset() {
  if (sig_ == 0) return;
  const int sig = std::exchange(sig_, 0);
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  if (installed_is(now, chained_, handler_)) sigaction(sig, &previous_, nullptr);
  if (chained_) {
    void (*mine)(int) = handler_;
    // Only a handler still on top is replaced. With A chained, then B, B's under_ is A: releasing
    // B brings A back, and releasing A then leaves null.
    g_chains[static_cast<size_t>(sig)].handler.compare_exchange_strong(mine, under_);
  }
}
