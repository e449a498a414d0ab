// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real binary with its standard input, output and error on pipes
// (no terminal), for the options that answer and exit.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"

struct PipedResult {
  int status = -1;  // exit status, or 128 + the signal
  std::string out, err;
};

// Runs binary with args in a clean environment (PATH, HOME, LANG=C.UTF-8)
// plus env, the sanitizers' options kept as program_environment keeps them;
// standard input is empty. A sanitizer's report reaches err.
inline PipedResult run_binary_fed(const std::string& input, const std::vector<std::string>& args,
                                  const std::vector<std::pair<std::string, std::string>>& env = {},
                                  const std::string& binary = WQ_BINARY);
inline PipedResult run_binary_piped(const std::vector<std::string>& args,
                                    const std::vector<std::pair<std::string, std::string>>& env = {},
                                    const std::string& binary = WQ_BINARY) {
  return run_binary_fed("", args, env, binary);
}

// The same with input on its standard input (a pipe), written while the
// program runs; a program that stops reading early leaves the rest unwritten.
inline PipedResult run_binary_fed(const std::string& input, const std::vector<std::string>& args,
                                  const std::vector<std::pair<std::string, std::string>>& env,
                                  const std::string& binary) {
  int in[2], out[2], err[2];
  PipedResult r;
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);

  std::vector<std::string> argv_s = {binary};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s =
      program_environment({{"PATH", "/usr/bin:/bin"}, {"HOME", "/tmp"}, {"LANG", "C.UTF-8"}}, env);
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  for (auto& e : env_s) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv_s[0].c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Fed from a thread of its own, with SIGPIPE held there: a program that
  // exits without reading it all gives this thread EPIPE, not the test a signal.
  std::thread feeder([fd = in[1], &input] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (size_t at = 0; at < input.size();) {
      const ssize_t n = ::write(fd, input.data() + at, input.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  auto drain = [](int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return s;
  };
  // Both pipes drained in turn: the answers are small, well under a pipe's buffer.
  r.out = drain(out[0]);
  r.err = drain(err[0]);
  feeder.join();
  if (rc != 0) return r;
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}
