// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/realtime.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr int kCapIpcLock = 14;  // linux/capability.h
constexpr uint64_t kSchedFlagResetOnFork = 0x01;

// The kernel's sched_attr (its first version), for sched_setattr.
struct SchedAttr {
  uint32_t size = sizeof(SchedAttr);
  uint32_t sched_policy = 0;
  uint64_t sched_flags = 0;
  int32_t sched_nice = 0;
  uint32_t sched_priority = 0;
  uint64_t sched_runtime = 0;  // for SCHED_OTHER: the time slice asked for, 0 the default
  uint64_t sched_deadline = 0;
  uint64_t sched_period = 0;
};

// A thread (0: the calling one) under SCHED_OTHER at its own nice value, with
// the slice given.
bool set_ordinary(pid_t tid, uint64_t slice_ns) {
  SchedAttr attr;
  attr.sched_policy = SCHED_OTHER;
  attr.sched_flags = kSchedFlagResetOnFork;  // keeping the flag needs no privilege
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid == 0 ? gettid() : tid));
  attr.sched_nice = errno == 0 ? nice : 0;
  attr.sched_runtime = slice_ns;
  return syscall(SYS_sched_setattr, tid, &attr, 0U) == 0;
}

bool has_effective_capability(int cap) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> cap) & 1ULL;
  }
  return false;
}

int set_fifo(int priority) {
  sched_param p{};
  p.sched_priority = priority;
  // pid 0 is the calling thread; the flag makes every thread and child it
  // creates start at SCHED_OTHER, whatever a library's pthread_create inherits.
  return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0 ? 0 : errno;
}

bool lock_memory() {
  rlimit memlock{};
  const bool unlimited = getrlimit(RLIMIT_MEMLOCK, &memlock) == 0 && memlock.rlim_cur == RLIM_INFINITY;
  // Under a finite limit a locked process fails its later allocations once the
  // limit is reached, so memory is only locked where no limit applies.
  if (!unlimited && !has_effective_capability(kCapIpcLock)) return false;
  // On fault: pages stay in memory once touched, but thread stacks and
  // buffers are not filled in up front.
  return mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0;
}

}  // namespace

RealtimeGrant enter_realtime() {
  RealtimeGrant grant;
  int priority = kRealtimePriority;
  int error = set_fifo(priority);
  if (error == EPERM) {
    // An RLIMIT_RTPRIO grant below our priority still allows its own ceiling.
    rlimit rtprio{};
    if (getrlimit(RLIMIT_RTPRIO, &rtprio) == 0 && rtprio.rlim_cur >= 1 &&
        rtprio.rlim_cur < static_cast<rlim_t>(priority)) {
      priority = static_cast<int>(rtprio.rlim_cur);
      error = set_fifo(priority);
    }
  }
  if (error != 0) {
    grant.refusal = std::strerror(error);
    return grant;
  }
  grant.fifo = true;
  grant.priority = priority;
  grant.memory_locked = lock_memory();
  return grant;
}

bool request_short_slice(pid_t tid) { return set_ordinary(tid, static_cast<uint64_t>(kShortSliceNs)); }

void leave_realtime() {
  if (!set_ordinary(0, 0)) {
    sched_param p{};
    sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &p);
  }
}

std::string realtime_grant_hint() {
  std::string exe = "wavequiver";
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) exe.assign(path, static_cast<size_t>(n));
  return "grant it with 'setcap cap_sys_nice+ep " + exe +
         "' or an rtprio limit of at least 1 in /etc/security/limits.d";
}
