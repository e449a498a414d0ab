// SPDX-License-Identifier: GPL-3.0-or-later
// Reads value-change-dump files: our own recordings and ordinary VCD from
// other tools (timescales 1/10/100 s, ms, us, ns, ps or fs; any identifier
// codes; $comment, $date, $version and other sections skipped; scalar values
// 0, 1, x and z, x and z read as 0). Malformed input gives an error text,
// never a crash or a hang.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/rx_source.h"

struct VcdWire {
  std::string scope;  // enclosing scopes, dot-separated ("" at top level)
  std::string name;   // the reference name ("key", "rx")
  std::string id;     // identifier code
  int width = 1;
  // 1-bit wires: every change of level, in nanoseconds from the file's time 0;
  // low before the first. Changes at one instant are folded into one.
  std::vector<LineEdge> edges;
};

struct VcdFile {
  std::vector<VcdWire> wires;
  int64_t end_ns = 0;  // the last time stamp
};

// Pre: none (any bytes). Gives the reason, with its line number, when the text
// is not a usable VCD file.
std::optional<std::string> vcd_parse(std::string_view text, VcdFile& out);
// Reads and parses a file (at most kVcdMaxBytes). Gives the reason on failure.
std::optional<std::string> vcd_read_file(const std::string& path, VcdFile& out);

inline constexpr size_t kVcdMaxBytes = 64u << 20;
