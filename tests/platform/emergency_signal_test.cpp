// SPDX-License-Identifier: GPL-3.0-or-later
// The signal handlers the program installs, each tried in a child process.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/process/emergency.h"
#include "platform/process/line_guard.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs body in a child; returns its wait status.
template <typename F>
int in_child(F body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(EmergencySignals, AWritePastTheFileSizeLimitFailsInsteadOfKilling) {
  ScopedTempDir dir;
  const int status = in_child([] {
    emergency_install_signal_handlers();
    const struct rlimit limit = {2, 2};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 20;
    const int fd = open("big", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 21;
    if (write(fd, "ab", 2) != 2) return 22;                        // up to the limit
    const bool refused = write(fd, "c", 1) < 0 && errno == EFBIG;  // past it
    return refused ? 0 : 23;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file_bytes("big"), "ab");
}

// The hook raises a second, different signal part way through: it must wait
// until the handler is done, so the hook finishes and the first signal ends
// the process.
int g_pipe = -1;
void hook_interrupted_by_a_second_signal() {
  raise(SIGTERM);
  (void)!write(g_pipe, "done", 4);
}

TEST(EmergencySignals, ASecondSignalWaitsUntilTheHooksHaveRun) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int status = in_child([&] {
    close(fds[0]);
    g_pipe = fds[1];
    const auto hook = line_guard().add<hook_interrupted_by_a_second_signal>(GuardEvent::fatal, GuardStage::lines);
    emergency_install_signal_handlers();
    raise(SIGUSR1);
    return 0;
  });
  close(fds[1]);
  char got[8] = {};
  const ssize_t n = read(fds[0], got, sizeof got);
  close(fds[0]);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "done");
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGUSR1);
}

void write_lines() { (void)!write(g_pipe, "lines ", 6); }
void write_files() { (void)!write(g_pipe, "files ", 6); }
void write_late() { (void)!write(emergency_notes_fd(), "late", 4); }

// SIGHUP among them: until the hang-up's own handler takes it over, a hang-up
// drops the lines like any other ending signal.
TEST(EmergencySignals, AFatalSignalRunsTheGuardsHooksStageByStageOnceThenDies) {
  for (const int sig : {SIGQUIT, SIGHUP}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int status = in_child([&] {
      close(fds[0]);
      g_pipe = fds[1];
      emergency_set_notes_fd(fds[1]);
      // Registered out of their order.
      const auto late = line_guard().add<write_late>(GuardEvent::fatal, GuardStage::late_notes);
      const auto files = line_guard().add<write_files>(GuardEvent::fatal, GuardStage::files);
      const auto lines = line_guard().add<write_lines>(GuardEvent::fatal, GuardStage::lines);
      const auto latch_only = line_guard().add<write_lines>(GuardEvent::latch, GuardStage::lines);
      emergency_add_note("note");
      emergency_install_signal_handlers();
      raise(sig);
      return 0;
    });
    close(fds[1]);
    std::string got;
    char buf[64];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    EXPECT_EQ(got, "lines files note\nlate") << sig;
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
  }
}

}  // namespace
