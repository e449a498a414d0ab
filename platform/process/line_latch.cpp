// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/line_latch.h"

#include <atomic>

#include "platform/process/line_guard.h"

namespace {

std::atomic<bool> g_engaged{false};
std::atomic<unsigned> g_engagements{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

}  // namespace

void line_latch_engage() {
  // Held first, so a line the timing thread raises from here on stays down.
  g_engaged.store(true);
  g_engagements.fetch_add(1);
  line_guard().run(GuardEvent::latch);
}

void line_latch_clear() {
  if (g_engaged.exchange(false)) line_guard().run(GuardEvent::redrive);
}

bool line_latch_engaged() { return g_engaged.load(); }

unsigned line_latch_engagements() { return g_engagements.load(); }
