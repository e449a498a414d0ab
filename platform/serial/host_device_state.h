// SPDX-License-Identifier: GPL-3.0-or-later
// One open host device, as its three parts share it (internal to
// platform/serial): opening and closing (host_device_open.cpp), the watcher of
// its input lines (host_device_watcher.cpp) and the port lines that drive its outputs
// and read its history (host_device_lines.cpp).
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/monotonic.h"
#include "platform/serial/device_guard.h"
#include "platform/serial/device_history.h"
#include "platform/serial/modem_lines.h"

class Clock;

inline constexpr int kDeviceOutputs = TIOCM_DTR | TIOCM_RTS;
inline constexpr int kDeviceInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR;

// Errors that mean the device has gone, and those that mean the driver does
// not offer what was asked.
inline bool lost_errno(int err) { return err == EIO || err == ENXIO || err == ENODEV; }
inline bool unsupported_errno(int err) { return err == EINVAL || err == ENOTTY || err == ENOSYS || err == EOPNOTSUPP; }

struct HostDevice {
  explicit HostDevice(uint8_t initial_msr) : history(initial_msr) {}
  HostDevice(const HostDevice&) = delete;
  HostDevice& operator=(const HostDevice&) = delete;
  ~HostDevice();

  std::string path;
  std::string variables;  // "WAVEQUIVER_COM1" or "WAVEQUIVER_COM1, WAVEQUIVER_COM4"
  dev_t rdev = 0;
  int fd = -1;
  termios saved{};
  std::unique_ptr<DeviceGuard> guard;  // what a signal handler may do to it
  bool real_clock = true;
  int64_t offset_ns = 0;  // interface time - CLOCK_MONOTONIC (real clock)
  const Clock* clock = nullptr;

  // Outputs: what each port sharing the device asks for, and what is driven.
  std::vector<const uint8_t*> port_outputs;
  int driven = 0;
  unsigned latch_seen = 0;  // line_latch_engagements() when `driven` was last true
  // PTT on RTS (set from any thread): RTS is PTT's alone once ptt_mode is set.
  std::atomic<bool> ptt_mode{false};
  std::atomic<bool> ptt_up{false};
  std::atomic<unsigned> ptt_raised_engagements{0};  // line_latch_engagements() when PTT went up
  // When the device was found gone (by the watcher or the main thread), in interface time; -1: there.
  std::atomic<int64_t> gone_at_ns{-1};

  // Written by the watcher, taken by the main thread.
  std::mutex mu;
  SeenChanges seen;
  int watcher_lost_errno = 0;
  int64_t watcher_lost_mono_ns = 0;
  timespec watcher_lost_wall{};
  bool told = false;  // the loss is an exit note: the watcher readies no copy of its own

  // Main thread only.
  InputLinesHistory history;
  int lost = 0;  // errno of the loss
  int64_t lost_at_ns = 0;
  timespec lost_wall{};
  bool noted = false;

  std::thread watcher;
  std::atomic<bool> stop{false};
  std::atomic<bool> exited{false};
};

// Every device open now, for the latch's redrive.
std::vector<std::weak_ptr<HostDevice>>& open_host_devices();

// The watcher (host_device_watcher.cpp).
void install_wake_signal();
void start_watcher(HostDevice& d);
// Ends the watcher; what it saw, a loss included, is then all in `seen` and
// the lost fields.
void stop_watcher(HostDevice& d);
// Moves what the watcher saw into the history, in interface time.
void absorb(HostDevice& d, int64_t read_at_ns);
// The device is gone: its lines read quiet from at_ns on.
void mark_lost(HostDevice& d, int err, int64_t at_ns, const timespec& wall);
// A loss taken in is told once, after the program ends.
void note_loss(HostDevice& d);

// The port lines (host_device_lines.cpp): one port's view of the shared device.
std::unique_ptr<ModemLines> host_device_port_lines(std::shared_ptr<HostDevice> d);
// After the latch lets go: every device's outputs as its ports last set them.
void redrive_host_devices();
