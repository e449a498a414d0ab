// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/line_guard.h"

#include <sched.h>

#include <string>

namespace {
constinit LineGuard g_line_guard;
}  // namespace

LineGuard& line_guard() { return g_line_guard; }

LineGuard::Registration& LineGuard::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    guard_ = std::exchange(other.guard_, nullptr);
    slot_ = other.slot_;
  }
  return *this;
}

void LineGuard::Registration::reset() {
  if (LineGuard* guard = std::exchange(guard_, nullptr)) guard->remove(slot_);
}

LineGuard::Registration LineGuard::add(GuardEvent event, GuardStage stage, GuardHook hook, void* context) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    uint32_t sequence = s.sequence.load();
    if ((sequence & 1) != 0 || s.live.load()) continue;
    // Ours only if nobody took it since it was seen free.
    if (!s.sequence.compare_exchange_strong(sequence, sequence + 1)) continue;
    s.event.store(event);
    s.stage.store(stage);
    s.ticket.store(next_ticket_.fetch_add(1));
    s.hook.store(hook);
    s.context.store(context);
    s.live.store(true);
    s.sequence.store(sequence + 2);
    return Registration(this, i);
  }
  throw LineGuardFull("wavequiver: more than " + std::to_string(kCapacity) +
                      " hooks guard the lines; the program cannot start with a line it could not drop");
}

void LineGuard::remove(size_t slot) {
  Slot& s = slots_[slot];
  s.sequence.fetch_add(1);
  s.live.store(false);
  s.sequence.fetch_add(1);
  // A run that took its copy before may still be calling the hook: its
  // context must outlive that. Runs are short (a signal handler's).
  while (runs_.load() != 0) sched_yield();
}

bool LineGuard::read(const Slot& slot, Entry& entry) {
  for (int tries = 0; tries < 8; ++tries) {
    const uint32_t before = slot.sequence.load();
    if ((before & 1) != 0) return false;  // being registered or removed: not in the table
    if (!slot.live.load()) return false;
    entry = Entry{slot.event.load(), slot.stage.load(), slot.ticket.load(), slot.hook.load(), slot.context.load()};
    if (slot.sequence.load() == before) return true;
  }
  return false;
}

void LineGuard::run(GuardEvent event) {
  runs_.fetch_add(1);
  for (int stage = 0; stage < kGuardStages; ++stage) {
    // The stage's hooks by ticket: each time the first one after the last run.
    uint64_t after = 0;
    for (;;) {
      Entry next{};
      bool found = false;
      for (const Slot& slot : slots_) {
        Entry e{};
        if (!read(slot, e) || e.event != event || static_cast<int>(e.stage) != stage || e.ticket <= after) continue;
        if (!found || e.ticket < next.ticket) next = e, found = true;
      }
      if (!found) break;
      after = next.ticket;
      if (next.hook) next.hook(next.context);
    }
  }
  runs_.fetch_sub(1);
}

size_t LineGuard::size() const {
  size_t n = 0;
  for (const Slot& slot : slots_) {
    Entry e{};
    if (read(slot, e)) ++n;
  }
  return n;
}
