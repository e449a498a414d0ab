// SPDX-License-Identifier: GPL-3.0-or-later
// The host terminal's size, held once. The terminal session owns it; the
// screen writer reads it again after each change and draws for it, and the
// way out asks it where the last row is.
#pragma once

#include <atomic>
#include <cstdint>

struct TermSize {
  int rows = 25, cols = 80;
};

class TerminalSize {
 public:
  // Reads the size of the terminal on fd. One that cannot tell its size is
  // taken as 80 x 25, big enough.
  explicit TerminalSize(int fd);
  TerminalSize(const TerminalSize&) = delete;
  TerminalSize& operator=(const TerminalSize&) = delete;

  // The size may have changed (SIGWINCH, a continue after a stop).
  // Async-signal-safe, any thread.
  void note_change();
  // If a change was noted since the last call, reads the size again (a
  // terminal that cannot tell keeps the size it had) and says so: the page is
  // then drawn whole. True at the first call: nothing was drawn for it yet.
  bool take_change();

  // Any thread; rows and columns as read together.
  TermSize get() const;

 private:
  void read();

  int fd_;
  std::atomic<bool> changed_{true};
  std::atomic<uint32_t> packed_;  // rows << 16 | cols
  static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);
};
