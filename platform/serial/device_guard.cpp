// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/device_guard.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/process/emergency.h"

namespace {
// Drops a serial device's DTR and RTS from hooks, and on a fatal event also restores its terminal
// settings and writes a prepared note. The hooks receive the guard itself and meet normal code in
// two atomics, the descriptor and the note length. Once the descriptor is -1, both release hooks
// return early.
constexpr int kOutputs = TIOCM_DTR | TIOCM_RTS;
}  // namespace

DeviceGuard::DeviceGuard(int fd, const termios& saved)
    : fd_(fd),
      saved_(saved),
      latch_(line_guard().add(GuardEvent::latch, GuardStage::lines, release_outputs, this)),
      fatal_(line_guard().add(GuardEvent::fatal, GuardStage::lines, release, this)),
      notes_(line_guard().add(GuardEvent::fatal, GuardStage::late_notes, write_note, this)) {}

void DeviceGuard::set_note(std::string_view note) {
  const size_t n = std::min(note.size(), note_.size());
  // Zero hides the old note, so a hook running during the copy writes nothing rather than mixed
  // bytes.
  note_len_.store(0);
  std::copy_n(note.data(), n, note_.data());
  note_len_.store(n);
}

void DeviceGuard::release_outputs(void* guard) {
  const int fd = static_cast<DeviceGuard*>(guard)->fd_.load();
  if (fd < 0) return;
  int off = kOutputs;
  ioctl(fd, TIOCMBIC, &off);
}

void DeviceGuard::release(void* guard) {
  auto* g = static_cast<DeviceGuard*>(guard);
  const int fd = g->fd_.exchange(-1);  // once
  if (fd < 0) return;
  int off = kOutputs;
  ioctl(fd, TIOCMBIC, &off);
  tcsetattr(fd, TCSANOW, &g->saved_);
}

void DeviceGuard::write_note(void* guard) {
  auto* g = static_cast<DeviceGuard*>(guard);
  const size_t n = g->note_len_.exchange(0);
  const int fd = emergency_notes_fd();
  // A short write resumes at done; an error or a zero return ends the loop.
  for (size_t done = 0; done < n;) {
    const ssize_t w = write(fd, g->note_.data() + done, n - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
}
