// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/device_history.h"

#include <algorithm>

// Splits modem status bytes into four per-line histories and joins them back into bytes for
// queries. A push reaches a line's history only if that line's level changed. The lines share one
// latest time, which keeps recorded times from running backwards across them.
InputLinesHistory::InputLinesHistory(uint8_t msr)
    : lines_{LineHistory((msr & kLines[0]) != 0), LineHistory((msr & kLines[1]) != 0),
             LineHistory((msr & kLines[2]) != 0), LineHistory((msr & kLines[3]) != 0)} {}

void InputLinesHistory::push(int64_t at_ns, uint8_t msr) {
  for (size_t i = 0; i < kLines.size(); ++i) push_line(i, at_ns, (msr & kLines[i]) != 0);
}

void InputLinesHistory::push_line(size_t i, int64_t at_ns, bool level) {
  if (level == lines_[i].latest()) return;
  // With the latest change at 100, one given as 90 is recorded at 100.
  latest_ns_ = std::max(latest_ns_, at_ns);
  lines_[i].push(latest_ns_, level);
}

uint8_t InputLinesHistory::level_at(int64_t at_ns) const {
  uint8_t msr = 0;
  for (size_t i = 0; i < kLines.size(); ++i)
    if (lines_[i].level_at(at_ns)) msr |= kLines[i];
  return msr;
}

uint8_t InputLinesHistory::latest() const {
  uint8_t msr = 0;
  for (size_t i = 0; i < kLines.size(); ++i)
    if (lines_[i].latest()) msr |= kLines[i];
  return msr;
}

uint8_t InputLinesHistory::toggled_between(int64_t from_ns, int64_t to_ns) const {
  uint8_t toggles = 0;
  for (size_t i = 0; i < kLines.size(); ++i)
    if (lines_[i].toggled(from_ns, to_ns)) toggles |= kLines[i];
  return toggles;
}
