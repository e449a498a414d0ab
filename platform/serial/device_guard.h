// SPDX-License-Identifier: GPL-3.0-or-later
// One open host device as a signal handler sees it: its descriptor, the
// settings to put back and a loss note its watcher readies for a death by
// signal, with the line guard's hooks for them (platform/process/line_guard.h)
// from the constructor to the destructor:
//   the latch      its output lines dropped, its settings kept (any number of times)
//   a fatal signal its output lines dropped and its settings put back; its note
//                  told after the program's own
// Every member but the constructor and the destructor is async-signal-safe.
#pragma once

#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>

#include "platform/process/line_guard.h"

class DeviceGuard {
 public:
  // Pre: fd stays open while the guard lives. Throws LineGuardFull.
  DeviceGuard(int fd, const termios& saved);
  DeviceGuard(const DeviceGuard&) = delete;
  DeviceGuard& operator=(const DeviceGuard&) = delete;

  // The device is lost: nothing is driven through it any more (its note stays).
  void lost() { fd_.store(-1); }
  // The loss as the watcher saw it, told after a death by signal when the
  // program itself never looked. Cut to kNoteBytes.
  void set_note(std::string_view note);
  void clear_note() { note_len_.store(0); }
  static constexpr size_t kNoteBytes = 512;

 private:
  static void release_outputs(void* guard);
  static void release(void* guard);
  static void write_note(void* guard);

  std::atomic<int> fd_;
  const termios saved_;
  std::array<char, kNoteBytes> note_{};
  std::atomic<size_t> note_len_{0};  // published after the bytes
  static_assert(std::atomic<int>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free);
  LineGuard::Registration latch_, fatal_, notes_;
};
