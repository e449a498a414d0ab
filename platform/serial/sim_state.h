// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated interface's state, shared by the serial ports that are wired
// to it (internal to platform/serial).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/line/line_history.h"
#include "platform/line/rx_source.h"
#include "platform/process/line_guard.h"
#include "platform/serial/modem_lines.h"
#include "platform/serial/vcd_writer.h"
#include "platform/settings.h"

class Clock;
class Ptt;

// How far behind the latest sample the receive source keeps its edges.
inline constexpr int64_t kRxMemoryNs = 60'000'000'000;

// The key line changed (down: keyed), at interface time at_ns.
using KeyChangeFn = std::function<void(bool down, int64_t at_ns)>;

struct SimInterface {
  SimInterface() = default;
  SimInterface(const SimInterface&) = delete;
  SimInterface& operator=(const SimInterface&) = delete;
  ~SimInterface();

  const Clock* clock = nullptr;
  KeyChangeFn on_key;  // the monitor side tone follows the key line
  // Told of the received line's changes at their own times, as the recording
  // writes its receive wire (the receive monitor follows it); set or not.
  KeyChangeFn on_rx;
  // The key line (up at the start), read back by tests and benchmarks: every
  // change of a session, or in a long one the latest kLineHistoryKept at least.
  LineHistory key;

  std::unique_ptr<RxSource> rx;
  bool rx_started = false;
  int64_t rx_start_ns = 0;  // interface time of the source's time 0
  // The dit of the station the receiver copies, as last told: given to every
  // source that replaces the current one.
  std::optional<int64_t> rx_dit_ns;
  double rx_follow_share = 0;  // and how the receiver follows the sender, likewise

  // Recording: the receive wire is the carrier line the receiver reads (of
  // the port whose modem status was read last, whatever it is wired to),
  // written up to rec_rx_upto_ns (interface time) at its edges' own times.
  // The key wire is the key line as it is: down only while the program keys
  // it and the line latch (platform/process/line_latch.h) does not hold it off.
  std::optional<VcdRecorder> rec;
  bool rec_key = false;                // the key as the recording shows it
  bool key_line_lost = false;          // the device that keys it is gone
  ModemLines* rec_rx_lines = nullptr;  // null: no port read yet
  bool rec_rx_level = false;
  int64_t rec_rx_upto_ns = 0;
  // The ptt wire (a recording made with PTT): RTS as the PTT drove it, at its changes' own times.
  Ptt* rec_ptt = nullptr;
  bool rec_ptt_level = false;

  // The emergency path's and the latch's hooks, until the interface closes.
  LineGuard::Registration fatal_guard, latch_guard, redrive_guard;
};

// Builds the interface on clock: the receive source rx, the recording to
// record_path (empty: none, else with a ptt wire when ptt_wire), on_key told
// of every key-line change. Throws SettingsError naming the variable.
std::unique_ptr<SimInterface> make_sim_interface(const Clock& clock, const RxSetting& rx,
                                                 const std::string& record_path, KeyChangeFn on_key,
                                                 bool ptt_wire = false);
void sim_set_key(SimInterface& sim, bool down, int64_t at_ns);
// The device that keys the line was lost at lost_ns: the key line is down
// from then on, whatever the program does (in the recording).
void sim_key_line_lost(SimInterface& sim, int64_t lost_ns);
// One sample of the receive line (the source starts playing at the first).
bool sim_rx_sample(SimInterface& sim, int64_t at_ns);
// What a line made from audio tells of its latest mark and gap that ended at
// or before at_ns (RxSource::mark_strength, gap_peak); nullopt before the
// source started.
std::optional<double> sim_rx_mark_strength(const SimInterface& sim, int64_t at_ns);
std::optional<double> sim_rx_gap_peak(const SimInterface& sim, int64_t at_ns);
// Whether the receive line changed in (from_ns, to_ns] (started sources only).
bool sim_rx_toggled(SimInterface& sim, int64_t from_ns, int64_t to_ns);
// The receive line's changes in (from_ns, to_ns] at their own times (started
// sources only); a source that cannot list its edges gives its level at to_ns.
void sim_rx_changes(SimInterface& sim, int64_t from_ns, int64_t to_ns, const ModemLines::CarrierChangeFn& change);
// A port's modem status was read at at_ns from lines, carrier set or not: the
// recording's receive wire follows that port from then on, and is written up
// to at_ns with the lines' own changes, then as read.
void sim_record_carrier_read(SimInterface& sim, ModemLines& lines, int64_t at_ns, bool carrier);
// The receiver copies a station whose dit lasts dit_ns: the source hears it
// now, and any source that replaces it hears it too.
void sim_rx_receiver_dit(SimInterface& sim, int64_t dit_ns);
void sim_rx_receiver_follows(SimInterface& sim, double shortest_share);
// Replaces the receive source (null: a quiet line); it starts at the next sample.
void sim_replace_rx_source(SimInterface& sim, std::unique_ptr<RxSource> source);
// Key line up, the receive line written up to at_ns, the recording closed.
void sim_close(SimInterface& sim, int64_t at_ns);
