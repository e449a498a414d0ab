// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/file/host_file.h"
#include "platform/process/emergency.h"
#include "platform/process/line_latch.h"
#include "platform/process/process.h"
#include "platform/serial/ptt.h"
#include "platform/serial/rx_from_settings.h"
#include "platform/serial/rx_sources.h"
#include "platform/serial/sim_interface.h"
#include "platform/serial/sim_state.h"

namespace {

// What the latch and the emergency path may touch from a signal handler:
// plain values and the recording's writer, set while the interface lives.
struct Emergency {
  std::atomic<OutputWriter*> writer{nullptr};
  std::atomic<bool> key_recorded{false};   // the recording shows the key down
  std::atomic<int64_t> latch_drop_ns{-1};  // the latch dropped it then; not yet recorded
  std::atomic<bool> ptt_recorded{false};   // the recording shows PTT up
  std::atomic<int64_t> last_us{0};
  std::atomic<const Clock*> clock{nullptr};
};
Emergency g_emergency;
SimInterface* g_current = nullptr;  // the interface the latch's redrive records (timing thread)

static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<const Clock*>::is_always_lock_free);
static_assert(std::atomic<OutputWriter*>::is_always_lock_free);

// The ptt wire up to t: PTT's changes at their own times (made on the timing
// thread, the tail's thread or in a stop), each written before anything later.
void record_ptt_upto(SimInterface& sim, int64_t t) {
  if (!sim.rec || !sim.rec_ptt) return;
  sim.rec_ptt->changes_upto(t, [&sim](int64_t at_ns, bool up) {
    if (up == sim.rec_ptt_level) return;
    sim.rec_ptt_level = up;
    // No key without PTT: a key still shown down (its device lost under it) goes with it.
    if (!up && sim.rec_key) {
      vcd_write_change(*sim.rec, at_ns, VCD_KEY_ID, false);
      sim.rec_key = false;
      g_emergency.key_recorded = false;
    }
    vcd_write_change(*sim.rec, at_ns, VCD_PTT_ID, up);
    g_emergency.ptt_recorded = up;
  });
}

void record(SimInterface& sim, int64_t at_ns, char id, bool level) {
  if (!sim.rec) return;
  record_ptt_upto(sim, at_ns);
  vcd_write_change(*sim.rec, at_ns, id, level);
  g_emergency.last_us = sim.rec->last_us;
}

// The receive wire is followed for the recording and for the receive monitor.
bool follows_rx(const SimInterface& sim) { return sim.rec || sim.on_rx; }

void record_rx_level(SimInterface& sim, int64_t at_ns, bool level) {
  if (level == sim.rec_rx_level) return;
  sim.rec_rx_level = level;
  record(sim, at_ns, VCD_RX_ID, level);
  if (sim.on_rx) sim.on_rx(level, at_ns);
}

// Writes the receive wire up to interface time t: the changes of the carrier
// line it follows, at their own times. Called ahead of every key change too,
// so that a key change at t follows the receive edges before it in the file.
void record_rx_upto(SimInterface& sim, int64_t t) {
  if (!follows_rx(sim) || !sim.rec_rx_lines) return;
  t = std::max(t, sim.rec_rx_upto_ns);
  sim.rec_rx_lines->carrier_changes(sim.rec_rx_upto_ns, t,
                                    [&sim](int64_t at_ns, bool level) { record_rx_level(sim, at_ns, level); });
  sim.rec_rx_upto_ns = t;
}

void record_key_level(SimInterface& sim, int64_t at_ns, bool level) {
  record_rx_upto(sim, at_ns);
  record(sim, at_ns, VCD_KEY_ID, level);
  sim.rec_key = level;
  g_emergency.key_recorded = level;
}

// A drop the latch made (at its own time, from a handler or another thread)
// goes into the recording before anything after it.
void settle_latch_drop(SimInterface& sim) {
  const int64_t t = g_emergency.latch_drop_ns.exchange(-1);
  if (t < 0 || !sim.rec_key) return;
  record_key_level(sim, t, false);
}

// The key wire follows the line: the program's level, held off by the latch.
void record_key(SimInterface& sim, int64_t at_ns) {
  if (!sim.rec) return;
  settle_latch_drop(sim);
  const unsigned engagements = line_latch_engagements();
  // Under PTT a key the latch dropped stays up until a letter opens the gate
  // again; a lost device keys nothing.
  const bool level = sim.key.latest() && !line_latch_engaged() && (!sim.rec_ptt || sim.rec_ptt->gate_open()) &&
                     !sim.key_line_lost;
  if (level == sim.rec_key) return;
  record_key_level(sim, at_ns, level);
  // Engaged while the key went down: its release may not have seen it.
  if (level && line_latch_engagements() != engagements) {
    settle_latch_drop(sim);
    if (sim.rec_key) record_key_level(sim, sim.clock->now_ns(), false);
  }
}

// The latch dropped every line (async-signal-safe, any thread): the key's
// drop is noted at its time, for the timing thread to record.
void sim_latch_release() {
  const Clock* clock = g_emergency.clock;
  if (!clock || !g_emergency.key_recorded.load()) return;
  int64_t none = -1;
  g_emergency.latch_drop_ns.compare_exchange_strong(none, clock->now_ns());
}

// The latch let go (timing thread): the key goes back as the program has it.
void sim_latch_redrive() {
  if (g_current && g_current->clock) record_key(*g_current, g_current->clock->now_ns());
}

// The emergency path stops looking at this interface.
void sim_release_emergency(SimInterface& sim) {
  sim.fatal_guard.reset();
  sim.latch_guard.reset();
  sim.redrive_guard.reset();
  if (g_current == &sim) g_current = nullptr;
  if (!sim.clock) return;
  const Clock* mine = sim.clock;
  if (g_emergency.clock.compare_exchange_strong(mine, nullptr)) {
    g_emergency.writer = nullptr;
    g_emergency.key_recorded = false;
    g_emergency.latch_drop_ns = -1;
    g_emergency.ptt_recorded = false;
  }
}

}  // namespace

SimInterface::~SimInterface() { sim_release_emergency(*this); }

std::unique_ptr<SimInterface> make_sim_interface(const Clock& clock, const RxSetting& rx,
                                                 const std::string& record_path, KeyChangeFn on_key, bool ptt_wire) {
  auto sim = std::make_unique<SimInterface>();
  sim->clock = &clock;
  sim->on_key = std::move(on_key);
  sim->rx = make_rx_source(rx, &clock);
  if (!record_path.empty()) {
    sim->rec.emplace();
    if (auto e = vcd_create(*sim->rec, record_path, clock.kind() != ClockKind::real, ptt_wire)) {
      throw SettingsError{"WAVEQUIVER_RECORD=" + record_path + ": " + *e};
    }
  }
  g_emergency.writer = sim->rec ? sim->rec->out.get() : nullptr;
  g_emergency.last_us = 0;
  g_emergency.key_recorded = false;
  g_emergency.latch_drop_ns = -1;
  g_emergency.ptt_recorded = false;
  g_emergency.clock = &clock;
  g_current = sim.get();
  // The hooks act on whichever interface is current.
  sim->fatal_guard = line_guard().add<sim_emergency_release>(GuardEvent::fatal, GuardStage::files);
  sim->latch_guard = line_guard().add<sim_latch_release>(GuardEvent::latch, GuardStage::lines);
  sim->redrive_guard = line_guard().add<sim_latch_redrive>(GuardEvent::redrive, GuardStage::lines);
  return sim;
}

void sim_set_key(SimInterface& sim, bool down, int64_t at_ns) {
  if (down == sim.key.latest()) return;
  sim.key.push(at_ns, down);
  record_key(sim, at_ns);
  if (sim.on_key) sim.on_key(down, at_ns);
}

void sim_key_line_lost(SimInterface& sim, int64_t lost_ns) {
  if (sim.key_line_lost) return;
  sim.key_line_lost = true;
  if (!sim.rec) return;
  settle_latch_drop(sim);
  if (sim.rec_key) record_key_level(sim, lost_ns, false);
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
  if (follows_rx(sim)) horizon = std::min(horizon, sim.rec_rx_upto_ns - sim.rx_start_ns);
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
  if (!follows_rx(sim)) return;
  record_rx_upto(sim, at_ns);  // the port followed so far, up to this read
  if (sim.rec_rx_lines != &lines) {
    sim.rec_rx_lines = &lines;
    sim.rec_rx_upto_ns = std::max(sim.rec_rx_upto_ns, at_ns);
  }
  record_rx_level(sim, std::max(at_ns, sim.rec_rx_upto_ns), carrier);
}

std::optional<double> sim_rx_mark_strength(const SimInterface& sim, int64_t at_ns) {
  if (!sim.rx_started) return std::nullopt;
  return sim.rx->mark_strength(std::max<int64_t>(0, at_ns - sim.rx_start_ns));
}

std::optional<double> sim_rx_gap_peak(const SimInterface& sim, int64_t at_ns) {
  if (!sim.rx_started) return std::nullopt;
  return sim.rx->gap_peak(std::max<int64_t>(0, at_ns - sim.rx_start_ns));
}

bool sim_rx_toggled(SimInterface& sim, int64_t from_ns, int64_t to_ns) {
  if (!sim.rx_started || to_ns <= from_ns) return false;
  const auto edge = sim.rx->next_edge_after(std::max<int64_t>(-1, from_ns - sim.rx_start_ns));
  return edge && sim.rx_start_ns + *edge <= to_ns;
}

void sim_close(SimInterface& sim, int64_t at_ns) {
  sim_set_key(sim, false, at_ns);
  if (sim.rec) settle_latch_drop(sim);
  record_rx_upto(sim, at_ns);
  record_ptt_upto(sim, at_ns);
  sim_release_emergency(sim);
  if (sim.rec) vcd_finish(*sim.rec, std::max(at_ns, sim.rec->last_us * 1000));
  sim.rec.reset();
  sim.rec_rx_lines = nullptr;
}

void sim_replace_rx_source(SimInterface& sim, std::unique_ptr<RxSource> source) {
  record_rx_upto(sim, sim.clock->now_ns());
  sim.rx = source ? std::move(source) : make_edges_source({});
  sim.rx_started = false;
  if (sim.rx_follow_share > 0) sim.rx->receiver_follows(sim.rx_follow_share);
  if (sim.rx_dit_ns) sim.rx->receiver_dit(*sim.rx_dit_ns);
}

void sim_rx_receiver_dit(SimInterface& sim, int64_t dit_ns) {
  sim.rx_dit_ns = dit_ns;
  sim.rx->receiver_dit(dit_ns);
}

void sim_rx_receiver_follows(SimInterface& sim, double shortest_share) {
  sim.rx_follow_share = shortest_share;
  sim.rx->receiver_follows(shortest_share);
}

void sim_emergency_release() {
  OutputWriter* writer = g_emergency.writer.exchange(nullptr);  // once
  const Clock* clock = g_emergency.clock;
  if (!writer || !clock) return;
  const int64_t now_ns = clock->now_ns();
  int64_t last = g_emergency.last_us;
  // The key's drop (at the latch's time, if it came first), PTT's, then the final time.
  char buf[96];  // two changes and a time, at most 24 bytes each
  size_t n = 0;
  if (g_emergency.key_recorded.exchange(false)) {
    const int64_t dropped_ns = g_emergency.latch_drop_ns.exchange(-1);
    const int64_t us = std::max(last, (dropped_ns >= 0 ? dropped_ns : now_ns) / 1000);
    n += vcd_format_change(buf, us, last, VCD_KEY_ID, false);
    last = us;
  }
  // PTT goes down with the key (the devices' release has dropped it).
  if (g_emergency.ptt_recorded.exchange(false)) {
    const int64_t us = std::max(last, now_ns / 1000);
    n += vcd_format_change(buf + n, us, last, VCD_PTT_ID, false);
    last = us;
  }
  n += vcd_format_time(buf + n, std::max(last, now_ns / 1000), last);
  writer->emergency_finish(now_ns, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buf), n));
}
