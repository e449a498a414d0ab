// SPDX-License-Identifier: GPL-3.0-or-later
// The real binary's --decode of a sound file, as the receiver benchmarks run
// it: what it printed and the CPU time it took.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace bench {

struct Decoded {
  std::string out;
  double cpu_s = 0;
};

// wav decoded with --wpm wpm, or without it (the tracking receiver) when wpm is 0.
inline Decoded run_decode(const std::string& wav, int wpm) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const std::string w = std::to_string(wpm);
    if (wpm) execl(WQ_BINARY, WQ_BINARY, "--decode", wav.c_str(), "--wpm", w.c_str(), static_cast<char*>(nullptr));
    else execl(WQ_BINARY, WQ_BINARY, "--decode", wav.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  Decoded d;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) d.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  d.cpu_s = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
  return d;
}

}  // namespace bench
