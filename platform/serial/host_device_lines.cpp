// SPDX-License-Identifier: GPL-3.0-or-later
// The thin lines: one PC port's view of a shared host device. Its outputs are
// driven only when they change, and never while the line latch holds them;
// its inputs are read from the device's history.
#include <algorithm>

#include "platform/clock/clock.h"
#include "platform/process/line_latch.h"
#include "platform/serial/host_device_state.h"

namespace {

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
  if (d.ptt_mode.load()) {
    // RTS is PTT's; the key goes down only under a PTT the latch has not dropped since.
    want &= ~TIOCM_RTS;
    d.driven &= ~TIOCM_RTS;
    if (!d.ptt_up.load() || d.ptt_raised_engagements.load() != engagements) want &= ~TIOCM_DTR;
  }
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

// RTS as PTT asks, from any thread; the ioctl touches RTS alone, so it never
// races the key's DTR. A failure is left to the watcher and the key to find.
bool drive_ptt(HostDevice& d, bool up) {
  d.ptt_mode.store(true);
  int rts = TIOCM_RTS;
  if (!up) {
    d.ptt_up.store(false);
    ioctl(d.fd, TIOCMBIC, &rts);
    return true;
  }
  const unsigned engagements = line_latch_engagements();
  if (line_latch_engaged()) return false;
  d.ptt_raised_engagements.store(engagements);
  d.ptt_up.store(true);
  ioctl(d.fd, TIOCMBIS, &rts);
  // Engaged while we raised it (a signal between the check and the ioctl): down again.
  if (line_latch_engagements() != engagements) {
    d.ptt_up.store(false);
    ioctl(d.fd, TIOCMBIC, &rts);
    return false;
  }
  return true;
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
    return dev->history.level_at(at_ns);
  }
  uint8_t toggled_between(int64_t from_ns, int64_t to_ns) override {
    absorb(*dev, to_ns);
    return dev->history.toggled_between(from_ns, to_ns);
  }
  uint8_t reset_inputs() const override { return dev->history.latest(); }
  bool set_ptt(bool up) override { return drive_ptt(*dev, up); }
  std::optional<int64_t> lost_at_ns() const override {
    const int64_t at = dev->gone_at_ns.load();
    return at < 0 ? std::nullopt : std::optional<int64_t>(at);
  }
  void carrier_changes(int64_t from_ns, int64_t to_ns, const CarrierChangeFn& change) override {
    absorb(*dev, to_ns);
    dev->history.dcd().changes(from_ns, to_ns, change);
  }
};

}  // namespace

std::unique_ptr<ModemLines> host_device_port_lines(std::shared_ptr<HostDevice> d) {
  return std::make_unique<HostDeviceLines>(std::move(d));
}

void redrive_host_devices() {
  for (auto& weak : open_host_devices())
    if (auto d = weak.lock()) drive(*d, d->clock->now_ns());
}
