// SPDX-License-Identifier: GPL-3.0-or-later
// A recording's changes as the end-to-end tests read them back.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct VcdChange {
  int64_t us;  // interface time
  char id;     // the wire's identifier
  bool level;
};

// Every change after the header's initial values, oldest first.
inline std::vector<VcdChange> read_vcd_changes(const std::string& path) {
  std::ifstream in(path);
  std::vector<VcdChange> changes;
  int64_t now = 0;
  bool dumpvars = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "$dumpvars") dumpvars = true;
    if (line == "$end" && dumpvars) {
      dumpvars = false;
      continue;
    }
    if (dumpvars || line.empty() || line[0] == '$') continue;
    if (line[0] == '#') {
      now = std::stoll(line.substr(1));
    } else if (line.size() == 2 && (line[0] == '0' || line[0] == '1')) {
      changes.push_back({now, line[1], line[0] == '1'});
    }
  }
  return changes;
}
