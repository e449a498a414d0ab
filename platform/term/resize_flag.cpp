// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/resize_flag.h"

#include <atomic>

namespace {
std::atomic<bool> g_resized{true};  // true at start: the size has not been read yet
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void note_terminal_resize() { g_resized.store(true); }

bool take_terminal_resize() { return g_resized.exchange(false); }
