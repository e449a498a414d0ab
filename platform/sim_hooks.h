// SPDX-License-Identifier: GPL-3.0-or-later
// What tests and benchmarks reach of the installed machine's simulated
// interface: the key line's record and the receive source. The program itself
// never calls these; it reaches the interface through its ports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/line/rx_source.h"

struct SimInterface;

// The installed machine's simulated interface.
SimInterface& sim_interface();
// The key line's changes, oldest first (timestamped when written): every one
// so far, or in a long session at least the latest kLineHistoryKept
// (platform/line/line_history.h).
const std::vector<LineEdge>& sim_key_edges();
bool sim_key_down();
// Replaces the receive source; it starts at the next sample.
void sim_set_rx_source(std::unique_ptr<RxSource> source);
// Interface time of the receive source's start (its first sample), if it has
// started playing.
std::optional<int64_t> sim_rx_start_ns();
