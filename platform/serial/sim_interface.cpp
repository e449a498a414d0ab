// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/file/host_file.h"
#include "platform/process/emergency.h"
#include "platform/process/process.h"
#include "platform/serial/rx_from_settings.h"
#include "platform/serial/rx_sources.h"
#include "platform/serial/sim_state.h"

namespace {

// What the emergency path may touch from a signal handler: plain values and
// the recording's descriptor, set while the interface lives.
struct Emergency {
  std::atomic<int> fd{-1};
  std::atomic<bool> key_down{false};
  std::atomic<bool> writing{false};  // the normal path is in a write
  std::atomic<int64_t> last_us{0};
  std::atomic<const Clock*> clock{nullptr};
};
Emergency g_emergency;

static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<const Clock*>::is_always_lock_free);

// A write that failed ends the recording, not the program: one line after exit.
void note_recording_failure(SimInterface& sim) {
  sim.rec_failure_noted = true;
  g_emergency.fd = -1;  // the file stays cut at its last whole change
  char when[32];
  std::snprintf(when, sizeof when, "%.3f s", static_cast<double>(sim.rec->failed_at_ns) / 1e9);
  add_exit_note("wavequiver: WAVEQUIVER_RECORD=" + sim.rec_path + ": the recording stopped at " + when +
                " interface time: " + std::strerror(sim.rec->error) + "; the file holds the changes up to then");
}

void record(SimInterface& sim, int64_t at_ns, char id, bool level) {
  if (!sim.rec) return;
  g_emergency.writing = true;
  vcd_write_change(*sim.rec, at_ns, id, level);
  g_emergency.last_us = sim.rec->last_us;
  g_emergency.writing = false;
  if (sim.rec->failed && !sim.rec_failure_noted) note_recording_failure(sim);
}

void record_rx_level(SimInterface& sim, int64_t at_ns, bool level) {
  if (level == sim.rec_rx_level) return;
  sim.rec_rx_level = level;
  record(sim, at_ns, VCD_RX_ID, level);
}

// Writes the receive wire up to interface time t: the changes of the carrier
// line it follows, at their own times. Called ahead of every key change too,
// so that a key change at t follows the receive edges before it in the file.
void record_rx_upto(SimInterface& sim, int64_t t) {
  if (!sim.rec || !sim.rec_rx_lines) return;
  t = std::max(t, sim.rec_rx_upto_ns);
  sim.rec_rx_lines->carrier_changes(sim.rec_rx_upto_ns, t,
                                    [&sim](int64_t at_ns, bool level) { record_rx_level(sim, at_ns, level); });
  sim.rec_rx_upto_ns = t;
}

// The emergency path stops looking at this interface.
void sim_release_emergency(SimInterface& sim) {
  if (!sim.clock) return;
  const Clock* mine = sim.clock;
  if (g_emergency.clock.compare_exchange_strong(mine, nullptr)) {
    g_emergency.fd = -1;
    g_emergency.key_down = false;
  }
}

}  // namespace

SimInterface::~SimInterface() { sim_release_emergency(*this); }

std::unique_ptr<SimInterface> make_sim_interface(const Clock& clock, const RxSetting& rx,
                                                 const std::string& record_path, KeyChangeFn on_key) {
  auto sim = std::make_unique<SimInterface>();
  sim->clock = &clock;
  sim->on_key = std::move(on_key);
  sim->rx = make_rx_source(rx, &clock);
  if (!record_path.empty()) {
    sim->rec.emplace();
    sim->rec_path = record_path;
    if (auto e = vcd_create(*sim->rec, record_path)) {
      throw SettingsError{"WAVEQUIVER_RECORD=" + record_path + ": " + *e};
    }
    g_emergency.last_us = 0;
  }
  g_emergency.fd = sim->rec ? sim->rec->fd : -1;
  g_emergency.key_down = false;
  g_emergency.clock = &clock;
  // One hook for the process: it acts on whichever interface is current.
  static const bool registered = (emergency_register(sim_emergency_release), true);
  (void)registered;
  return sim;
}

void sim_set_key(SimInterface& sim, bool down, int64_t at_ns) {
  if (down == sim.key_down) return;
  sim.key_down = down;
  g_emergency.key_down = down;
  sim.key_edges.push_back({at_ns, down});
  if (sim.key_edges.size() >= 2 * SIM_KEY_EDGES_KEPT) {
    sim.key_edges.erase(sim.key_edges.begin(), sim.key_edges.end() - static_cast<std::ptrdiff_t>(SIM_KEY_EDGES_KEPT));
  }
  record_rx_upto(sim, at_ns);
  record(sim, at_ns, VCD_KEY_ID, down);
  if (sim.on_key) sim.on_key(down, at_ns);
}

bool sim_rx_sample(SimInterface& sim, int64_t at_ns) {
  if (!sim.rx_started) {
    sim.rx_started = true;
    sim.rx_start_ns = at_ns;
  }
  const int64_t t = std::max<int64_t>(0, at_ns - sim.rx_start_ns);
  const bool level = sim.rx->level_at(t);
  // Samples move on in time and the recording is written up to its last
  // read: what lies well behind both is never asked about again.
  int64_t horizon = t - kRxMemoryNs;
  if (sim.rec) horizon = std::min(horizon, sim.rec_rx_upto_ns - sim.rx_start_ns);
  sim.rx->forget_before(horizon);
  return level;
}

void sim_rx_changes(SimInterface& sim, int64_t from_ns, int64_t to_ns, const ModemLines::CarrierChangeFn& change) {
  if (!sim.rx_started || to_ns < sim.rx_start_ns) return;
  int64_t cursor = std::max<int64_t>(-1, from_ns - sim.rx_start_ns);
  while (const auto edge = sim.rx->next_edge_after(cursor)) {
    if (sim.rx_start_ns + *edge > to_ns) break;
    cursor = *edge;
    change(sim.rx_start_ns + *edge, sim.rx->level_at(*edge));
  }
  // A source that cannot list its edges is recorded as it is seen.
  change(to_ns, sim.rx->level_at(to_ns - sim.rx_start_ns));
}

void sim_record_carrier_read(SimInterface& sim, ModemLines& lines, int64_t at_ns, bool carrier) {
  if (!sim.rec) return;
  record_rx_upto(sim, at_ns);  // the port followed so far, up to this read
  if (sim.rec_rx_lines != &lines) {
    sim.rec_rx_lines = &lines;
    sim.rec_rx_upto_ns = std::max(sim.rec_rx_upto_ns, at_ns);
  }
  record_rx_level(sim, std::max(at_ns, sim.rec_rx_upto_ns), carrier);
}

bool sim_rx_toggled(SimInterface& sim, int64_t from_ns, int64_t to_ns) {
  if (!sim.rx_started || to_ns <= from_ns) return false;
  const auto edge = sim.rx->next_edge_after(std::max<int64_t>(-1, from_ns - sim.rx_start_ns));
  return edge && sim.rx_start_ns + *edge <= to_ns;
}

void sim_close(SimInterface& sim, int64_t at_ns) {
  sim_set_key(sim, false, at_ns);
  record_rx_upto(sim, at_ns);
  sim_release_emergency(sim);
  if (sim.rec) vcd_finish(*sim.rec, std::max(at_ns, sim.rec->last_us * 1000));
  sim.rec.reset();
  sim.rec_rx_lines = nullptr;
}

void sim_replace_rx_source(SimInterface& sim, std::unique_ptr<RxSource> source) {
  record_rx_upto(sim, sim.clock->now_ns());
  sim.rx = source ? std::move(source) : make_edges_source({});
  sim.rx_started = false;
  if (sim.rx_dit_ns) sim.rx->receiver_dit(*sim.rx_dit_ns);
}

void sim_rx_receiver_dit(SimInterface& sim, int64_t dit_ns) {
  sim.rx_dit_ns = dit_ns;
  sim.rx->receiver_dit(dit_ns);
}

void sim_emergency_release() {
  if (!g_emergency.key_down.exchange(false)) return;
  const int fd = g_emergency.fd;
  const Clock* clock = g_emergency.clock;
  // Interrupting a write of our own would interleave two lines: leave the
  // file at its last complete change instead.
  if (fd < 0 || !clock || g_emergency.writing) return;
  const int64_t last = g_emergency.last_us;
  const int64_t us = std::max(last, clock->now_ns() / 1000);
  char buf[32];
  const size_t n = vcd_format_change(buf, us, last, VCD_KEY_ID, false);
  write_all(fd, buf, n);
  g_emergency.last_us = us;
}
