// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/host_device.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/process/emergency.h"
#include "platform/process/line_latch.h"
#include "platform/process/process.h"
#include "platform/settings.h"

namespace {

constexpr int kOutputs = TIOCM_DTR | TIOCM_RTS;
constexpr int kInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR;
// Histories longer than this drop their older half.
constexpr size_t kHistoryMax = 8192;

int64_t mono_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

bool lost_errno(int err) { return err == EIO || err == ENXIO || err == ENODEV; }
bool unsupported_errno(int err) { return err == EINVAL || err == ENOTTY || err == ENOSYS || err == EOPNOTSUPP; }

// What the emergency path may touch from a signal handler: descriptors and
// the settings to put back, in a fixed table.
struct EmergencySlot {
  std::atomic<int> fd{-1};
  termios saved{};
  // The loss as the watcher saw it, told after a death by signal when the
  // program itself never looked (note_len is published after the bytes).
  std::array<char, 512> note{};
  std::atomic<size_t> note_len{0};
};
std::array<EmergencySlot, 8> g_slots;
static_assert(std::atomic<int>::is_always_lock_free);

int emergency_claim(int fd, const termios& saved) {
  for (size_t i = 0; i < g_slots.size(); ++i) {
    if (g_slots[i].fd.load() >= 0) continue;
    g_slots[i].saved = saved;
    g_slots[i].fd.store(fd);
    return static_cast<int>(i);
  }
  return -1;
}

void on_wake_signal(int) {}

void write_watcher_notes(int fd) {
  for (auto& slot : g_slots) {
    const size_t n = slot.note_len.exchange(0);
    for (size_t done = 0; done < n;) {
      const ssize_t w = write(fd, slot.note.data() + done, n - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
  }
}
void redrive_all();

// Every open device's outputs down, its settings kept (async-signal-safe,
// repeatable: the latch runs it on a hang-up, a break and every stop).
void release_outputs() {
  for (auto& slot : g_slots) {
    const int fd = slot.fd.load();
    if (fd < 0) continue;
    int off = kOutputs;
    ioctl(fd, TIOCMBIC, &off);
  }
}

void install_once() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_wake_signal;  // no SA_RESTART: a blocked TIOCMIWAIT returns EINTR
  sigaction(host_device_wake_signal(), &sa, nullptr);
  emergency_register(host_device_emergency_release);
  emergency_register_late_notes(write_watcher_notes);
  line_latch_register(release_outputs);
  line_latch_register_redrive(redrive_all);
}

}  // namespace

struct LineChange {
  int64_t at_ns;  // interface time
  uint8_t msr;    // CTS, DSR, RI, DCD in bits 4-7
};

struct HostDevice {
  std::string path;
  std::string variables;  // "WAVEQUIVER_COM1" or "WAVEQUIVER_COM1, WAVEQUIVER_COM4"
  dev_t rdev = 0;
  int fd = -1;
  termios saved{};
  int slot = -1;
  bool real_clock = true;
  int64_t offset_ns = 0;  // interface time - CLOCK_MONOTONIC (real clock)
  const Clock* clock = nullptr;

  // Outputs: what each port sharing the device asks for, and what is driven.
  std::vector<const uint8_t*> port_outputs;
  int driven = 0;
  unsigned latch_seen = 0;  // line_latch_engagements() when `driven` was last true

  // Written by the watcher, taken by the main thread.
  std::mutex mu;
  std::vector<std::pair<int64_t, uint8_t>> seen;  // CLOCK_MONOTONIC, msr
  uint8_t seen_dropped_toggles = 0;               // of changes let go before anyone took them
  int64_t seen_dropped_upto_mono_ns = INT64_MIN;
  int watcher_lost_errno = 0;
  int64_t watcher_lost_mono_ns = 0;
  timespec watcher_lost_wall{};
  bool told = false;  // the loss is an exit note: the watcher readies no copy of its own

  // Main thread only.
  std::vector<LineChange> history;
  int64_t trimmed_upto_ns = INT64_MIN;
  uint8_t trimmed_toggles = 0;
  int lost = 0;  // errno of the loss
  int64_t lost_at_ns = 0;
  timespec lost_wall{};
  bool noted = false;

  std::thread watcher;
  std::atomic<bool> stop{false};
  std::atomic<bool> exited{false};

  ~HostDevice();
};

uint8_t msr_from_tiocm(int tiocm) {
  uint8_t msr = 0;
  if (tiocm & TIOCM_CTS) msr |= MSR_CTS;
  if (tiocm & TIOCM_DSR) msr |= MSR_DSR;
  if (tiocm & TIOCM_RNG) msr |= MSR_RI;
  if (tiocm & TIOCM_CAR) msr |= MSR_DCD;
  return msr;
}

int host_device_wake_signal() { return SIGRTMIN + 5; }

namespace {

std::vector<std::weak_ptr<HostDevice>> g_open;

// How often the watcher looks at the lines even when the line-change wait
// has not returned.
constexpr long kRescanNs = 20'000'000;

std::string loss_note(const HostDevice& d, int err, int64_t at_ns, const timespec& wall);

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
  auto fail = [d](int err) {
    std::lock_guard lock(d->mu);
    d->watcher_lost_errno = err;
    d->watcher_lost_mono_ns = mono_ns();
    clock_gettime(CLOCK_REALTIME, &d->watcher_lost_wall);
    // Ready for a death by signal before the program takes the loss in.
    if (d->slot >= 0 && d->real_clock && !d->told) {
      EmergencySlot& slot = g_slots[static_cast<size_t>(d->slot)];
      const std::string note = loss_note(*d, err, d->watcher_lost_mono_ns + d->offset_ns, d->watcher_lost_wall) + "\n";
      const size_t n = std::min(note.size(), slot.note.size());
      std::copy_n(note.data(), n, slot.note.data());
      slot.note_len.store(n);
    }
  };
  while (!d->stop.load()) {
    int bits = 0;
    if (ioctl(d->fd, TIOCMGET, &bits) != 0) {
      if (errno == EINTR) continue;
      fail(errno);
      break;
    }
    const int64_t at = mono_ns();
    const uint8_t msr = msr_from_tiocm(bits);
    if (msr != last) {
      last = msr;
      std::lock_guard lock(d->mu);
      d->seen.emplace_back(at, msr);
      if (d->seen.size() > 2 * kHistoryMax) {
        // Nobody has read the lines for a long while: the older half goes,
        // as it would from the history, its toggles kept for a later read.
        const size_t cut = d->seen.size() / 2;
        for (size_t i = 1; i <= cut; ++i) {
          d->seen_dropped_toggles |= static_cast<uint8_t>(d->seen[i].second ^ d->seen[i - 1].second);
        }
        d->seen_dropped_upto_mono_ns = d->seen[cut].first;
        d->seen.erase(d->seen.begin(), d->seen.begin() + static_cast<std::ptrdiff_t>(cut));
      }
    }
    if (!poll) {
      // Returns at the next change of any input line (or EINTR when we stop).
      if (ioctl(d->fd, TIOCMIWAIT, static_cast<unsigned long>(kInputs)) == 0 || errno == EINTR) continue;
      if (!unsupported_errno(errno)) {
        fail(errno);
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
    if (d.slot >= 0) g_slots[static_cast<size_t>(d.slot)].note_len.store(0);
  }
  add_exit_note(note);
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

void push_change(HostDevice& d, int64_t at_ns, uint8_t msr) {
  if (!d.history.empty()) {
    at_ns = std::max(at_ns, d.history.back().at_ns);
    if (d.history.back().msr == msr) return;
  }
  d.history.push_back({at_ns, msr});
  if (d.history.size() <= kHistoryMax) return;
  // Keep the newer half; toggles in what goes are still reported for reads from before it.
  const size_t cut = d.history.size() / 2;
  for (size_t i = 1; i <= cut; ++i) d.trimmed_toggles |= static_cast<uint8_t>(d.history[i].msr ^ d.history[i - 1].msr);
  d.trimmed_upto_ns = d.history[cut].at_ns;
  d.history.erase(d.history.begin(), d.history.begin() + static_cast<std::ptrdiff_t>(cut));
}

// The device is gone: its lines read quiet from at_ns on.
void mark_lost(HostDevice& d, int err, int64_t at_ns, const timespec& wall) {
  if (d.lost) return;
  d.lost = err;
  d.lost_at_ns = at_ns;
  d.lost_wall = wall;
  push_change(d, at_ns, 0);
  if (d.slot >= 0) g_slots[static_cast<size_t>(d.slot)].fd.store(-1);
}

// Moves what the watcher saw into the history, in interface time. On the
// virtual clock the watcher's times mean nothing there: a change counts from
// the first look at it.
void absorb(HostDevice& d, int64_t read_at_ns) {
  std::lock_guard lock(d.mu);
  if (d.seen_dropped_toggles) {
    d.trimmed_toggles |= d.seen_dropped_toggles;
    d.trimmed_upto_ns =
        std::max(d.trimmed_upto_ns, d.real_clock ? d.seen_dropped_upto_mono_ns + d.offset_ns : read_at_ns);
    d.seen_dropped_toggles = 0;
  }
  for (const auto& [mono, msr] : d.seen) {
    if (d.lost) break;
    push_change(d, d.real_clock ? mono + d.offset_ns : read_at_ns, msr);
  }
  d.seen.clear();
  if (d.watcher_lost_errno && !d.lost) {
    mark_lost(d, d.watcher_lost_errno, d.real_clock ? d.watcher_lost_mono_ns + d.offset_ns : read_at_ns,
              d.watcher_lost_wall);
  }
}

uint8_t level_at(const HostDevice& d, int64_t at_ns) {
  auto it = std::upper_bound(d.history.begin(), d.history.end(), at_ns,
                             [](int64_t t, const LineChange& c) { return t < c.at_ns; });
  if (it == d.history.begin()) return d.history.front().msr;
  return std::prev(it)->msr;
}

void drive(HostDevice& d, int64_t at_ns) {
  // Lines the latch dropped behind our back are down; while it holds they stay so.
  const unsigned engagements = line_latch_engagements();
  if (engagements != d.latch_seen) {
    d.latch_seen = engagements;
    d.driven = 0;
  }
  int want = 0;
  for (const uint8_t* p : d.port_outputs) {
    if (*p & MCR_DTR) want |= TIOCM_DTR;
    if (*p & MCR_RTS) want |= TIOCM_RTS;
  }
  if (line_latch_engaged()) want = 0;
  if (d.lost || want == d.driven) return;
  int up = want & ~d.driven;
  int down = d.driven & ~want;
  if ((up && ioctl(d.fd, TIOCMBIS, &up) != 0) || (down && ioctl(d.fd, TIOCMBIC, &down) != 0)) {
    const int err = errno;
    if (lost_errno(err)) {
      timespec wall{};
      clock_gettime(CLOCK_REALTIME, &wall);
      absorb(d, at_ns);
      mark_lost(d, err, at_ns, wall);
    }
    return;
  }
  d.driven = want;
  // Engaged while we raised a line (a signal between the check and the ioctl): down again.
  if (up && line_latch_engagements() != engagements) {
    ioctl(d.fd, TIOCMBIC, &up);
    d.driven &= ~up;
  }
}

// Ends the watcher (a blocked line wait returns at the wake signal); what it
// saw, a loss included, is then all in `seen` and the lost fields.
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

struct HostDeviceLines : ModemLines {
  std::shared_ptr<HostDevice> dev;
  uint8_t outputs = 0;

  explicit HostDeviceLines(std::shared_ptr<HostDevice> d) : dev(std::move(d)) { dev->port_outputs.push_back(&outputs); }
  ~HostDeviceLines() override {
    auto& v = dev->port_outputs;
    v.erase(std::remove(v.begin(), v.end(), &outputs), v.end());
    const int64_t now = dev->clock->now_ns();
    if (dev.use_count() > 1) {
      drive(*dev, now);  // the other ports keep theirs
    } else {
      stop_watcher(*dev);  // the last port: a loss the watcher is taking in now is taken
    }
    absorb(*dev, now);  // a loss only the watcher saw is told too
    note_loss(*dev);
  }
  void set_outputs(uint8_t mcr_bits, int64_t at_ns) override {
    outputs = mcr_bits & (MCR_DTR | MCR_RTS);
    drive(*dev, at_ns);
    note_loss(*dev);
  }
  uint8_t inputs(int64_t at_ns) override {
    absorb(*dev, at_ns);
    note_loss(*dev);
    return level_at(*dev, at_ns);
  }
  uint8_t toggled_between(int64_t from_ns, int64_t to_ns) override {
    absorb(*dev, to_ns);
    const auto& h = dev->history;
    uint8_t toggles = from_ns < dev->trimmed_upto_ns ? dev->trimmed_toggles : 0;
    auto it = std::upper_bound(h.begin(), h.end(), from_ns, [](int64_t t, const LineChange& c) { return t < c.at_ns; });
    for (; it != h.end() && it->at_ns <= to_ns; ++it) {
      if (it != h.begin()) toggles |= static_cast<uint8_t>(it->msr ^ std::prev(it)->msr);
    }
    return toggles;
  }
  uint8_t reset_inputs() const override { return dev->history.back().msr; }
  void carrier_changes(int64_t from_ns, int64_t to_ns, const CarrierChangeFn& change) override {
    absorb(*dev, to_ns);
    const auto& h = dev->history;
    auto it = std::upper_bound(h.begin(), h.end(), from_ns, [](int64_t t, const LineChange& c) { return t < c.at_ns; });
    for (; it != h.end() && it->at_ns <= to_ns; ++it) {
      if (it != h.begin() && ((it->msr ^ std::prev(it)->msr) & MSR_DCD)) change(it->at_ns, (it->msr & MSR_DCD) != 0);
    }
  }
};

}  // namespace

HostDevice::~HostDevice() {
  stop_watcher(*this);
  if (slot >= 0) {
    g_slots[static_cast<size_t>(slot)].fd.store(-1);
    g_slots[static_cast<size_t>(slot)].note_len.store(0);
  }
  if (fd >= 0) {
    int off = kOutputs;
    if (!lost) ioctl(fd, TIOCMBIC, &off);
    ioctl(fd, TIOCNXCL);
    tcsetattr(fd, TCSANOW, &saved);
    close(fd);
  }
}

std::string host_device_error(const std::string& variable, const std::string& path, int err) {
  const std::string head = variable + "=" + path + ": ";
  switch (err) {
    case ENOENT:
    case EIO:  // a ttyS node with no UART behind it
    case ENXIO:
    case ENODEV:
      return head +
             "no such device; check that the adapter is plugged in and the path is right "
             "(ls /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*)";
    case EACCES:
    case EPERM:
      return head +
             "permission denied; add yourself to the dialout group (sudo adduser $USER dialout) "
             "and log in again";
    case EBUSY: return head + "device busy (another program has it open); close that program or choose another device";
    case EWOULDBLOCK:
      return head +
             "device in use (another Wavequiver or another program holds its lock); close that program "
             "or choose another device";
    case ENOTTY: return head + "not a serial device; give a serial device such as /dev/ttyUSB0, or sim or none";
    case EINVAL:
      return head + "the device has no modem control lines; give a serial adapter with DTR and DCD, or sim or none";
    default: return head + "cannot open: " + std::strerror(err) + "; choose another device, or sim or none";
  }
}

std::unique_ptr<ModemLines> host_device_lines(const std::string& variable, const std::string& path,
                                              const Clock& clock) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw SettingsError{host_device_error(variable, path, errno)};
  if (!S_ISCHR(st.st_mode)) throw SettingsError{host_device_error(variable, path, ENOTTY)};
  for (auto& weak : g_open) {
    if (auto d = weak.lock(); d && d->rdev == st.st_rdev) {
      d->variables += ", " + variable;
      return std::make_unique<HostDeviceLines>(d);
    }
  }
  std::erase_if(g_open, [](const std::weak_ptr<HostDevice>& w) { return w.expired(); });

  install_once();
  auto d = std::make_shared<HostDevice>();
  d->path = path;
  d->variables = variable;
  d->rdev = st.st_rdev;
  d->clock = &clock;
  d->real_clock = clock.kind() == ClockKind::real;
  auto fail = [&](int err) -> SettingsError { return SettingsError{host_device_error(variable, path, err)}; };

  d->fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (d->fd < 0) throw fail(errno);
  // Exclusive use that binds root too: the advisory lock, taken before
  // anything about the device is changed, so a second Wavequiver on the same
  // rig stops without touching the lines of the first.
  if (flock(d->fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(d->fd);
    d->fd = -1;
    throw fail(EWOULDBLOCK);
  }
  if (tcgetattr(d->fd, &d->saved) != 0) {
    const int err = errno == EINVAL ? ENOTTY : errno;
    close(d->fd);
    d->fd = -1;
    throw fail(err);
  }
  // From here the destructor puts the settings back and closes (which lets
  // the lock go). A second program opening the device gets EBUSY (root excepted).
  ioctl(d->fd, TIOCEXCL);
  const int flags = fcntl(d->fd, F_GETFL);
  if (flags >= 0) fcntl(d->fd, F_SETFL, flags & ~O_NONBLOCK);
  termios raw = d->saved;
  cfmakeraw(&raw);
  raw.c_cflag |= HUPCL | CLOCAL | CREAD;
  if (tcsetattr(d->fd, TCSANOW, &raw) != 0) throw fail(errno);

  int bits = 0;
  if (ioctl(d->fd, TIOCMGET, &bits) != 0) throw fail(unsupported_errno(errno) ? EINVAL : errno);
  d->slot = emergency_claim(d->fd, d->saved);
  int off = kOutputs;
  if (ioctl(d->fd, TIOCMBIC, &off) != 0) throw fail(unsupported_errno(errno) ? EINVAL : errno);
  d->driven = 0;

  d->offset_ns = clock.now_ns() - mono_ns();
  d->history.push_back({INT64_MIN, msr_from_tiocm(bits)});
  d->watcher = std::thread(watch, d.get());
  g_open.push_back(d);
  return std::make_unique<HostDeviceLines>(d);
}

void host_device_emergency_release() {
  for (auto& slot : g_slots) {
    const int fd = slot.fd.exchange(-1);
    if (fd < 0) continue;
    int off = kOutputs;
    ioctl(fd, TIOCMBIC, &off);
    tcsetattr(fd, TCSANOW, &slot.saved);
  }
}

namespace {
// After the latch lets go: every device's outputs as its ports last set them.
void redrive_all() {
  for (auto& weak : g_open)
    if (auto d = weak.lock()) drive(*d, d->clock->now_ns());
}
}  // namespace
