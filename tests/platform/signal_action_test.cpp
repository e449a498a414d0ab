// SPDX-License-Identifier: GPL-3.0-or-later
// The one signal installer: what it puts back, when, and what it chains to.
#include "platform/process/signal_action.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The handlers append here in the order they run. raise() returns only after the handler has, so a
// test can read the log on the next line.
std::string g_log;
void mine(int) { g_log += "mine "; }
void theirs(int) { g_log += "theirs "; }
void other(int) { g_log += "other "; }
// Writes "info " only if the signal's details arrived and name SIGUSR2, so a chain that calls it
// without them shows up as "bad ".
void theirs_with_info(int, siginfo_t* info, void*) { g_log += info && info->si_signo == SIGUSR2 ? "info " : "bad "; }

// With a null new action, sigaction only reports the current one and changes nothing.
void (*installed(int sig))(int) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// Each test starts and ends with the signal's own action.
struct SignalActionTest : ::testing::Test {
  void SetUp() override {
    g_log.clear();
    struct sigaction sa {};
    sa.sa_handler = theirs;
    sigemptyset(&sa.sa_mask);
    // Puts theirs in place as the action each test finds, and keeps the one from before the test
    // for TearDown to restore.
    sigaction(SIGUSR2, &sa, &saved_);
  }
  void TearDown() override { sigaction(SIGUSR2, &saved_, nullptr); }
  struct sigaction saved_ {};
};

TEST_F(SignalActionTest, TheActionFoundGoesBackWhenTheHandleGoes) {
  {
    SignalAction a(SIGUSR2, mine);
    EXPECT_EQ(installed(SIGUSR2), mine);
    raise(SIGUSR2);
  }
  EXPECT_EQ(installed(SIGUSR2), theirs);
  EXPECT_EQ(g_log, "mine ");
}

TEST_F(SignalActionTest, AnActionInstalledOverItStays) {
  SignalAction a(SIGUSR2, mine);
  struct sigaction sa {};
  sa.sa_handler = other;
  sigaction(SIGUSR2, &sa, nullptr);  // someone else's, after ours
  // The handle finds other installed where it left mine, so it must leave the signal alone;
  // putting theirs back would throw out the later action.
  a.reset();
  EXPECT_EQ(installed(SIGUSR2), other);
}

TEST_F(SignalActionTest, HandlesReleasedInReverseLeaveEachLayerAsItWas) {
  SignalAction lower(SIGUSR2, mine);
  SignalAction upper(SIGUSR2, other);
  EXPECT_EQ(installed(SIGUSR2), other);
  upper.reset();
  EXPECT_EQ(installed(SIGUSR2), mine);
  // The move hands over the duty to restore. If lower kept it too, its reset would put theirs back
  // while moved still counts on mine being installed.
  SignalAction moved = std::move(lower);
  EXPECT_FALSE(lower.active());
  lower.reset();  // the moved-from handle puts nothing back
  EXPECT_EQ(installed(SIGUSR2), mine);
  moved.reset();
  EXPECT_EQ(installed(SIGUSR2), theirs);
}

TEST_F(SignalActionTest, AChainedHandlerRunsTheActionFoundAfterItsOwn) {
  {
    SignalAction a(SIGUSR2, mine, {.chain = true});
    // The handler's own work comes first, then the action it replaced, as the order in the log
    // shows.
    raise(SIGUSR2);
    EXPECT_EQ(g_log, "mine theirs ");
  }
  raise(SIGUSR2);  // ours gone: theirs alone
  EXPECT_EQ(g_log, "mine theirs theirs ");
  EXPECT_EQ(installed(SIGUSR2), theirs);
}

TEST_F(SignalActionTest, AChainedHandlerPassesTheSignalsDetailsOnAndSkipsAnIgnoredOrDefaultAction) {
  struct sigaction sa {};
  sa.sa_sigaction = theirs_with_info;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, nullptr);
  {
    SignalAction a(SIGUSR2, mine, {.chain = true});
    raise(SIGUSR2);
  }
  EXPECT_EQ(g_log, "mine info ");
  // The action is set before the handle is made, so it is the one found. SIG_IGN and SIG_DFL are
  // markers and not functions, so a chain must recognise them and not call them.
  for (auto found : {SIG_IGN, SIG_DFL}) {
    g_log.clear();
    signal(SIGUSR2, found);  // SIGUSR2's default would end the test
    SignalAction a(SIGUSR2, mine, {.chain = true});
    raise(SIGUSR2);
    EXPECT_EQ(g_log, "mine ");
  }
}

TEST_F(SignalActionTest, AChainOverAChainStandsInForItUntilItGoes) {
  SignalAction lower(SIGUSR2, mine, {.chain = true});
  {
    SignalAction upper(SIGUSR2, other, {.chain = true});
    raise(SIGUSR2);
    // The log has no "mine": upper runs its own handler and then goes straight to theirs, passing
    // over lower. Once upper is gone, lower answers again and still chains to theirs.
    EXPECT_EQ(g_log, "other theirs ");
  }
  g_log.clear();
  raise(SIGUSR2);
  EXPECT_EQ(g_log, "mine theirs ");
  lower.reset();
  EXPECT_EQ(installed(SIGUSR2), theirs);
}

}  // namespace
