// SPDX-License-Identifier: GPL-3.0-or-later
// A plain decoder of the tone detector's line for its tests: mark and gap
// lengths against fixed bounds at the sender's speed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bench/signal/cw_signal.h"
#include "dsp/tone_detector.h"

// The text of a line: marks under two dits are dots, gaps under two dits lie
// inside a character, from five dits on between words.
inline std::string decode(const std::vector<ToneEdge>& edges, double dit_samples) {
  std::map<std::string, char> table;
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/?=")) table[keyed_code_of(c)] = c;
  std::string text, code;
  auto end_char = [&] {
    if (code.empty()) return;
    const auto it = table.find(code);
    text += it == table.end() ? '-' : it->second;
    code.clear();
  };
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const double dits = static_cast<double>(edges[i + 1].at_sample - edges[i].at_sample) / dit_samples;
    if (edges[i].level) {
      code += dits < 2 ? '.' : '-';
    } else if (dits >= 2) {
      end_char();
      if (dits >= 5) text += ' ';
    }
  }
  end_char();
  return text;
}
