// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sim_hooks.h"

#include "platform/machine.h"
#include "platform/serial/serial_ports.h"
#include "platform/serial/sim_state.h"

// Reaches into the running machine's simulated interface; every function here goes through
// sim_interface, which dereferences serial and sim unchecked, so both must exist.
SimInterface& sim_interface() { return *machine().serial->sim; }

const std::vector<LineEdge>& sim_key_edges() { return sim_interface().key.held(); }

bool sim_key_down() { return sim_interface().key.latest(); }

void sim_set_rx_source(std::unique_ptr<RxSource> source) { sim_replace_rx_source(sim_interface(), std::move(source)); }

std::optional<int64_t> sim_rx_start_ns() {
  const SimInterface& sim = sim_interface();
  // The flag tells a start at time 0 from no start yet.
  if (!sim.rx_started) return std::nullopt;
  return sim.rx_start_ns;
}
