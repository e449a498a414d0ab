// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/line_latch.h"

#include <array>
#include <atomic>

namespace {

// Engaging sets a flag, bumps a count and runs the releases. Clearing lowers the flag and runs the
// redrives. Releases sit in atomics because a signal handler may walk them in the middle of a
// registration, while redrives are plain, as one thread alone uses them.
std::array<std::atomic<void (*)()>, kLineReleases> g_releases{};
std::atomic<int> g_release_count{0};
std::array<void (*)(), kLineReleases> g_redrives{};
int g_redrive_count = 0;
std::atomic<bool> g_engaged{false};
std::atomic<unsigned> g_engagements{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

}  // namespace

void line_latch_register(void (*release)()) {
  const int n = g_release_count.load();
  for (int i = 0; i < n; ++i)
    if (g_releases[static_cast<size_t>(i)].load() == release) return;
  if (n >= kLineReleases) return;
  g_releases[static_cast<size_t>(n)].store(release);
  // Raised after the slot is filled, so a handler landing between the two stores walks the old
  // entries and no half-made one.
  g_release_count.store(n + 1);
}

void line_latch_engage() {
  // Held first, so a line the timing thread raises from here on stays down.
  g_engaged.store(true);
  g_engagements.fetch_add(1);
  const int n = g_release_count.load();
  for (int i = 0; i < n; ++i)
    if (auto release = g_releases[static_cast<size_t>(i)].load()) release();
}

void line_latch_register_redrive(void (*redrive)()) {
  for (int i = 0; i < g_redrive_count; ++i)
    if (g_redrives[static_cast<size_t>(i)] == redrive) return;
  if (g_redrive_count < kLineReleases) g_redrives[static_cast<size_t>(g_redrive_count++)] = redrive;
}

void line_latch_clear() {
  // A clear without an engage redrives nothing. Otherwise the flag is down before the redrives
  // run, since they would hold their lines low while it is set.
  if (!g_engaged.exchange(false)) return;
  for (int i = 0; i < g_redrive_count; ++i) g_redrives[static_cast<size_t>(i)]();
}

bool line_latch_engaged() { return g_engaged.load(); }

unsigned line_latch_engagements() { return g_engagements.load(); }
