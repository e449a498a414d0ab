// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the VCD reader that vcd: receive lines go through: any bytes must
// parse or give an error, and what parses must be a well-formed line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/serial/rx_sources.h"
#include "platform/serial/vcd_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VcdFile f;
  if (vcd_parse(std::string_view(reinterpret_cast<const char*>(data), size), f)) return 0;
  for (const VcdWire& w : f.wires) {
    bool level = false;
    int64_t last = -1;
    for (const LineEdge& e : w.edges) {
      // Edges alternate, start by rising, and their times strictly rise.
      if (e.level == level || e.at_ns <= last || e.at_ns > f.end_ns) std::abort();
      level = e.level;
      last = e.at_ns;
    }
    EdgesSource src(w.edges);
    for (const LineEdge& e : w.edges) {
      if (src.level_at(e.at_ns) != e.level) std::abort();
    }
  }
  return 0;
}
