// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time priority for the thread that times the key line and samples the
// receive line. Under SCHED_FIFO a sleep ends when its timer fires, not when an
// ordinary thread's time slice does, so the spin margin can stay small on a
// busy host. Nothing else runs at that priority: the timing thread asks the
// kernel to start every thread it creates later (the screen, sound, line
// watchers) at ordinary priority, and any thread may drop to it itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// A modest priority: above every ordinary thread, below the kernel's
// interrupt threads (50) and the audio servers that users grant 70 to 95.
constexpr int kRealtimePriority = 10;

struct RealtimeGrant {
  bool fifo = false;           // the calling thread now runs SCHED_FIFO
  int priority = 0;            // its priority, when fifo
  bool memory_locked = false;  // every page, once touched, stays in memory
  std::string refusal;         // when not fifo: why, as the system put it
};

// Puts the calling thread under SCHED_FIFO at kRealtimePriority (or the
// highest priority RLIMIT_RTPRIO grants, if lower), threads it creates later
// reset to ordinary priority, and locks the process's memory where that is
// allowed without a limit (CAP_IPC_LOCK or an unlimited RLIMIT_MEMLOCK). When
// the system refuses, the thread is left as it was.
RealtimeGrant enter_realtime();

// Where real-time priority is refused: keeps a thread (0: the calling one) ordinary but
// asks for a short time slice (100 us; Linux 6.12 and later honour it, for
// any user), so that when its sleep ends it runs before threads that are
// busy computing instead of after their slice. True when the kernel took it.
// A spin longer than the slice is preempted when other threads want the core;
// the real clock stops spinning for a while when it sees that happen.
constexpr int64_t kShortSliceNs = 100'000;  // the shortest slice the kernel grants
bool request_short_slice(pid_t tid = 0);

// Puts the calling thread back to ordinary priority (SCHED_OTHER, its nice
// value and the default time slice). Threads that must never run real-time
// call it as they start.
void leave_realtime();

// One line naming what to grant so that enter_realtime succeeds for this
// program (the executable's path included).
std::string realtime_grant_hint();
