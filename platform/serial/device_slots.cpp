// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/device_slots.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/process/emergency.h"
#include "platform/process/line_guard.h"

namespace {

// Keeps a fixed table of eight open devices that hooks can walk without locks or allocation.
// Claiming fills a slot; the latch hook drops DTR and RTS on each live descriptor, and the fatal
// hooks also restore settings and write pending notes. A slot is live while its descriptor is
// non-negative, and its note is tracked separately by length, so a lost device's note can still be
// written.
struct EmergencySlot {
  std::atomic<int> fd{-1};
  termios saved{};
  std::array<char, 512> note{};
  std::atomic<size_t> note_len{0};  // published after the bytes
};
std::array<EmergencySlot, 8> g_slots;
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kOutputs = TIOCM_DTR | TIOCM_RTS;

EmergencySlot* slot_at(int slot) {
  // Covers the -1 that a failed claim returns, so callers can pass it on and nothing happens.
  if (slot < 0 || static_cast<size_t>(slot) >= g_slots.size()) return nullptr;
  return &g_slots[static_cast<size_t>(slot)];
}

void write_notes() {
  const int fd = emergency_notes_fd();
  for (auto& slot : g_slots) {
    const size_t n = slot.note_len.exchange(0);
    for (size_t done = 0; done < n;) {
      const ssize_t w = write(fd, slot.note.data() + done, n - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
  }
}

}  // namespace

void device_slots_install() {
  // For the process's life: the table outlives every device.
  static LineGuard::Registration release, notes, latch;
  // One active registration stands for all three, so later calls add no hooks.
  if (release.active()) return;
  release = line_guard().add<device_slots_emergency_release>(GuardEvent::fatal, GuardStage::lines);
  notes = line_guard().add<write_notes>(GuardEvent::fatal, GuardStage::late_notes);
  latch = line_guard().add<device_slots_release_outputs>(GuardEvent::latch, GuardStage::lines);
}

int device_slot_claim(int fd, const termios& saved) {
  for (size_t i = 0; i < g_slots.size(); ++i) {
    if (g_slots[i].fd.load() >= 0) continue;
    g_slots[i].saved = saved;
    // Stored last: a hook that sees a non-negative descriptor must find the settings already in
    // place.
    g_slots[i].fd.store(fd);
    return static_cast<int>(i);
  }
  return -1;
}

void device_slot_free(int slot) {
  if (EmergencySlot* s = slot_at(slot)) {
    s->fd.store(-1);
    s->note_len.store(0);
  }
}

void device_slot_lost(int slot) {
  if (EmergencySlot* s = slot_at(slot)) s->fd.store(-1);
}

void device_slot_set_note(int slot, std::string_view note) {
  EmergencySlot* s = slot_at(slot);
  if (!s) return;
  const size_t n = std::min(note.size(), s->note.size());
  std::copy_n(note.data(), n, s->note.data());
  s->note_len.store(n);
}

void device_slot_clear_note(int slot) {
  if (EmergencySlot* s = slot_at(slot)) s->note_len.store(0);
}

void device_slots_release_outputs() {
  for (auto& slot : g_slots) {
    const int fd = slot.fd.load();
    if (fd < 0) continue;
    int off = kOutputs;
    ioctl(fd, TIOCMBIC, &off);
  }
}

void device_slots_emergency_release() {
  for (auto& slot : g_slots) {
    // Taking the descriptor out makes this run once per claim: a second pass, or a later latch
    // hook, finds -1 and skips the slot.
    const int fd = slot.fd.exchange(-1);
    if (fd < 0) continue;
    int off = kOutputs;
    ioctl(fd, TIOCMBIC, &off);
    tcsetattr(fd, TCSANOW, &slot.saved);
  }
}
