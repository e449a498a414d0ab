// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's input, drained all the time by a thread of its own.
//
// The terminal itself turns Ctrl-C into the break (SIGINT) and Ctrl-Z into a
// stop as the bytes arrive, but only once it has room to take them: input
// nobody reads (a long paste while a dah is keyed) would hold them up. This
// thread reads whatever arrives at once into a bounded buffer, which the
// timing thread takes at its key checks; a terminal that goes away (end of
// file, EIO) is a hang-up at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/process/wake_pipe.h"

class InputReader {
 public:
  // Reads in_fd (not owned); pokes wake_fd (a pipe's write end, not owned)
  // after every read, so that a blocked key wait wakes. Throws when the
  // thread cannot start (a pipe or a thread not given).
  InputReader(int in_fd, int wake_fd);
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  struct Taken {
    std::string bytes;   // in arrival order
    size_t dropped = 0;  // bytes that found the buffer full since the last take
    bool gone = false;   // the terminal hung up or failed
  };
  Taken take();

  // Input waiting beyond this is dropped (and counted): many times any
  // type-ahead the keyboard takes, so a dropped byte is a key it would refuse.
  static constexpr size_t kBufferMax = 1 << 20;

 private:
  void run();

  int fd_, wake_fd_;
  WakePipe stop_;
  std::mutex mu_;
  std::string bytes_;
  size_t dropped_ = 0;
  bool gone_ = false;
  std::thread thread_;
};
