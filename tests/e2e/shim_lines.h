// SPDX-License-Identifier: GPL-3.0-or-later
// A pseudo-terminal standing in for a serial adapter, with modem lines from
// the LD_PRELOAD shim, for end-to-end runs of the real binary.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/modem_shim/modem_shim.h"

#ifndef WQ_MODEM_SHIM
#define WQ_MODEM_SHIM ""
#endif

struct ShimDevice {
  ShimDevice() {
    char dir_template[] = "/tmp/wq_dev_XXXXXX";
    dir = mkdtemp(dir_template);
    lines_path = dir + "/lines";
    const int fd = open(lines_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0 && ftruncate(fd, sizeof(wq_shim_lines)) == 0) {
      void* p = mmap(nullptr, sizeof(wq_shim_lines), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) shim = static_cast<wq_shim_lines*>(p);
    }
    if (fd >= 0) close(fd);
    if (shim) wq_shim_store(&shim->magic, WQ_SHIM_MAGIC);
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~ShimDevice() {
    if (shim) munmap(shim, sizeof(wq_shim_lines));
    if (master >= 0) close(master);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ShimDevice(const ShimDevice&) = delete;
  ShimDevice& operator=(const ShimDevice&) = delete;

  bool ok() const { return shim && !slave.empty(); }
  // Environment for the program: the shim preloaded, answering for this device only.
  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"LD_PRELOAD", WQ_MODEM_SHIM},
            {"WQ_SHIM_LINES", lines_path},
            {"WQ_SHIM_DEVICE", slave},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  }
  // The same for a program that keys this device as COM4, silent, with an
  // idle simulated line on COM1 (set by name) as the receive port.
  std::vector<std::pair<std::string, std::string>> keying_env() const {
    auto e = env();
    e.insert(e.end(), {{"WAVEQUIVER_AUDIO", "none"},
                       {"WAVEQUIVER_RX", "idle"},
                       {"WAVEQUIVER_COM4", slave},
                       {"WAVEQUIVER_COM1", "sim"}});
    return e;
  }
  uint32_t lines() const { return wq_shim_load(&shim->lines); }
  bool dtr() const { return (lines() & TIOCM_DTR) != 0; }

  std::string dir, lines_path;
  wq_shim_lines* shim = nullptr;
  int master = -1;
  std::string slave;
};

struct DtrEdge {
  int64_t at_ns;  // CLOCK_MONOTONIC of the program's ioctl
  bool up;
};

// Every change of DTR the program made, from the shim's log.
inline std::vector<DtrEdge> dtr_edges(const ShimDevice& dev) {
  std::vector<DtrEdge> out;
  bool up = false;
  const uint32_t n = std::min<uint32_t>(wq_shim_load(&dev.shim->out_count), WQ_SHIM_LOG);
  for (uint32_t i = 0; i < n; ++i) {
    const wq_shim_change& c = dev.shim->out_log[i];
    if (!wq_shim_load(&c.written)) break;
    const bool now_up = (c.lines & TIOCM_DTR) != 0;
    if (now_up != up) out.push_back({c.mono_ns, now_up});
    up = now_up;
  }
  return out;
}

// Polls cond (pumping the session's output through `pump`) for up to timeout.
inline bool poll_until(const std::function<bool()>& cond, const std::function<void()>& pump,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The settings a new pty starts with (what the harness's terminal had before the program).
inline termios fresh_pty_settings() {
  termios t{};
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m >= 0) {
    tcgetattr(m, &t);
    close(m);
  }
  return t;
}

inline bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}
