// SPDX-License-Identifier: GPL-3.0-or-later
// Key-edge statistics shared by the Morse timing benchmarks: the nominal
// edges of a text, and |error| summaries printed in one format.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "morse/sender.h"

namespace bench {

struct Summary {
  double median, p99, max;
};

inline Summary summarize(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0};
  for (double& x : v) x = std::fabs(x);
  std::sort(v.begin(), v.end());
  const auto at = [&](double q) { return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))]; };
  return {at(0.5), at(0.99), v.back()};
}

inline void print_row(const char* label, size_t n, const Summary& s) {
  std::printf("  %-28s n=%-6zu |error| us: median %8.2f  p99 %8.2f  max %9.2f\n", label, n, s.median, s.p99, s.max);
}

// Amateur traffic with every character of the code table in it.
inline const char* const kTraffic[] = {
    "CQ CQ CQ DE QX3WQ QX3WQ K ",
    "QX3WQ DE QX7ZZ GM OM UR RST 599 599 NAME JO QTH HILLTOP/QX ",
    "RIG: 100W, ANT DIPOLE (40M); WX COLD - TEMP 5C. HW? ",
    "QX7ZZ DE QX3WQ TNX FER CALL 1234567890 ABCDEFGHIJKLMNOPQRSTUVWXYZ 73 ",
};

// The key line's nominal changes for text, in ticks from the first mark's start.
inline std::vector<int64_t> nominal_edge_ticks(const std::string& text, uint16_t dit) {
  std::vector<int64_t> edges;
  int64_t t = 0;
  for (char c : text) {
    const MorseCode* code = find_morse_code(static_cast<uint8_t>(c));
    if (code == nullptr) continue;
    if (code->elements.empty()) {
      t += 4 * dit;
      continue;
    }
    for (size_t i = 0; i < code->elements.size(); ++i) {
      edges.push_back(t);
      t += code->elements[i] == '-' ? 3 * dit : dit;
      edges.push_back(t);
      t += i + 1 == code->elements.size() ? 3 * dit : dit;
    }
  }
  return edges;
}

inline int64_t text_ticks(const std::string& text, uint16_t dit) {
  int64_t t = 0;
  for (char c : text) {
    const MorseCode* code = find_morse_code(static_cast<uint8_t>(c));
    if (code == nullptr) continue;
    if (code->elements.empty()) t += 4 * dit;
    for (char e : code->elements) t += (e == '-' ? 3 : 1) * dit + dit;
    if (!code->elements.empty()) t += 2 * dit;
  }
  return t;
}

}  // namespace bench
