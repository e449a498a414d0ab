// SPDX-License-Identifier: GPL-3.0-or-later
// The watcher of a host device's input lines: a thread that timestamps every
// change it sees, and the main thread's side that takes the changes (and a
// loss) into the history.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/process/signal_action.h"
#include "platform/serial/device_guard.h"
#include "platform/serial/host_device.h"
#include "platform/serial/host_device_state.h"

namespace {

// How often the watcher looks at the lines even when the line-change wait
// has not returned.
constexpr long kRescanNs = 20'000'000;

void on_wake_signal(int) {}

std::string format_interface_time(int64_t ns) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(ns) / 1e9);
  return buf;
}

std::string format_wall(const timespec& ts) {
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
  return buf;
}

std::string loss_note(const HostDevice& d, int err, int64_t at_ns, const timespec& wall) {
  return "wavequiver: " + d.variables + "=" + d.path + " was lost at " + format_interface_time(at_ns) +
         " interface time (" + format_wall(wall) + " wall clock): " + std::strerror(err) +
         "; its lines read quiet from then on";
}

// The watcher found the device gone.
void watcher_lost(HostDevice& d, int err) {
  std::lock_guard lock(d.mu);
  d.watcher_lost_errno = err;
  d.watcher_lost_mono_ns = monotonic_ns();
  int64_t there = -1;  // on the virtual clock the program's own look times it
  if (d.real_clock) d.gone_at_ns.compare_exchange_strong(there, d.watcher_lost_mono_ns + d.offset_ns);
  clock_gettime(CLOCK_REALTIME, &d.watcher_lost_wall);
  // Ready for a death by signal before the program takes the loss in.
  if (d.real_clock && !d.told) {
    d.guard->set_note(loss_note(d, err, d.watcher_lost_mono_ns + d.offset_ns, d.watcher_lost_wall) + "\n");
  }
}

// Watcher thread: every change of the input lines, with the time it was seen.
void watch(HostDevice* d) {
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, host_device_wake_signal());
  pthread_sigmask(SIG_SETMASK, &all, nullptr);  // the program's signals go to its main thread

  // A change that lands between our TIOCMGET and the next TIOCMIWAIT is not
  // reported by the wait (it watches for changes after it begins). A periodic
  // wake of this thread bounds how long such a change can go unseen.
  timer_t rescan{};
  sigevent sev{};
  sev.sigev_notify = SIGEV_THREAD_ID;
  sev.sigev_signo = host_device_wake_signal();
  sev._sigev_un._tid = static_cast<pid_t>(gettid());
  const bool have_rescan = timer_create(CLOCK_MONOTONIC, &sev, &rescan) == 0;
  if (have_rescan) {
    const itimerspec every{{0, kRescanNs}, {0, kRescanNs}};
    timer_settime(rescan, 0, &every, nullptr);
  }

  bool poll = false;
  uint8_t last = 0xFF;
  while (!d->stop.load()) {
    int bits = 0;
    if (ioctl(d->fd, TIOCMGET, &bits) != 0) {
      if (errno == EINTR) continue;
      watcher_lost(*d, errno);
      break;
    }
    const int64_t at = monotonic_ns();
    const uint8_t msr = msr_from_tiocm(bits);
    if (msr != last) {
      last = msr;
      std::lock_guard lock(d->mu);
      d->seen.push(at, msr);
    }
    if (!poll) {
      // Returns at the next change of any input line (or EINTR when we stop).
      if (ioctl(d->fd, TIOCMIWAIT, static_cast<unsigned long>(kDeviceInputs)) == 0 || errno == EINTR) continue;
      if (!unsupported_errno(errno)) {
        watcher_lost(*d, errno);
        break;
      }
      poll = true;
    }
    timespec ts{0, kHostPollNs};
    nanosleep(&ts, nullptr);
  }
  if (have_rescan) timer_delete(rescan);
  d->exited.store(true);
}

}  // namespace

int host_device_wake_signal() { return SIGRTMIN + 5; }

uint8_t msr_from_tiocm(int tiocm) {
  uint8_t msr = 0;
  if (tiocm & TIOCM_CTS) msr |= MSR_CTS;
  if (tiocm & TIOCM_DSR) msr |= MSR_DSR;
  if (tiocm & TIOCM_RNG) msr |= MSR_RI;
  if (tiocm & TIOCM_CAR) msr |= MSR_DCD;
  return msr;
}

void install_wake_signal() {
  // For the process's life (a watcher may be woken as long as one runs); no
  // SA_RESTART: a blocked TIOCMIWAIT returns EINTR.
  static const SignalAction wake(host_device_wake_signal(), on_wake_signal, {.block_all = false});
}

void start_watcher(HostDevice& d) { d.watcher = std::thread(watch, &d); }

void stop_watcher(HostDevice& d) {
  if (!d.watcher.joinable()) return;
  d.stop.store(true);
  while (!d.exited.load()) {
    pthread_kill(d.watcher.native_handle(), host_device_wake_signal());
    timespec ts{0, 200'000};
    nanosleep(&ts, nullptr);
  }
  d.watcher.join();
}

void note_loss(HostDevice& d) {
  if (!d.lost || d.noted) return;
  d.noted = true;
  const std::string note = loss_note(d, d.lost, d.lost_at_ns, d.lost_wall);
  // The watcher's copy gives way to the exit note with no signal in between
  // (neither or both would be told), and the watcher, seeing the loss later,
  // readies none: told once, from here.
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &was);
  {
    std::lock_guard lock(d.mu);
    d.told = true;
    d.guard->clear_note();
  }
  add_exit_note(note);
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

void mark_lost(HostDevice& d, int err, int64_t at_ns, const timespec& wall) {
  if (d.lost) return;
  d.lost = err;
  d.lost_at_ns = at_ns;
  int64_t there = -1;
  d.gone_at_ns.compare_exchange_strong(there, at_ns);
  d.lost_wall = wall;
  d.history.push(at_ns, 0);
  d.guard->lost();
}

// On the virtual clock the watcher's times mean nothing in interface time: a
// change counts from the first look at it.
void absorb(HostDevice& d, int64_t read_at_ns) {
  std::lock_guard lock(d.mu);
  if (d.lost) {
    d.seen.discard();  // a lost device's lines read quiet
  } else {
    d.seen.hand_over(d.history,
                     [&d, read_at_ns](int64_t mono_ns) { return d.real_clock ? mono_ns + d.offset_ns : read_at_ns; });
  }
  if (d.watcher_lost_errno && !d.lost) {
    mark_lost(d, d.watcher_lost_errno, d.real_clock ? d.watcher_lost_mono_ns + d.offset_ns : read_at_ns,
              d.watcher_lost_wall);
  }
}
