// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ordinary_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

// Forks, drops root in the child if needed, and turns the child's wait status into a result.
int run_as_ordinary_user(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryId) != 0 || ::setuid(kOrdinaryId) != 0)) {
      ::_exit(kDropFailed);
    }
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// lchown changes a symbolic link itself, not its target.
void hand_to_ordinary_user(const std::filesystem::path& path) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown(path.c_str(), kOrdinaryId, kOrdinaryId), 0) << path;
  }
}
