// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/device_history.h"

#include <algorithm>

namespace {

// Past twice the bound the older half goes; gives the lines that toggled in it
// and moves upto_ns to the first change kept.
void keep_newer_half(std::vector<LineChange>& changes, uint8_t& toggles, int64_t& upto_ns) {
  const size_t cut = changes.size() / 2;
  for (size_t i = 1; i <= cut; ++i) toggles |= static_cast<uint8_t>(changes[i].msr ^ changes[i - 1].msr);
  upto_ns = changes[cut].at_ns;
  changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(cut));
}

}  // namespace

void SeenChanges::push(int64_t mono_ns, uint8_t msr) {
  changes.push_back({mono_ns, msr});
  if (changes.size() > 2 * kLineHistoryMax) keep_newer_half(changes, dropped_toggles, dropped_upto_ns);
}

DeviceHistory::DeviceHistory(uint8_t initial_msr) { changes_.push_back({INT64_MIN, initial_msr}); }

void DeviceHistory::push(int64_t at_ns, uint8_t msr) {
  at_ns = std::max(at_ns, changes_.back().at_ns);
  if (changes_.back().msr == msr) return;
  changes_.push_back({at_ns, msr});
  if (changes_.size() > kLineHistoryMax) keep_newer_half(changes_, trimmed_toggles_, trimmed_upto_ns_);
}

void DeviceHistory::add_dropped(uint8_t toggles, int64_t upto_ns) {
  trimmed_toggles_ |= toggles;
  trimmed_upto_ns_ = std::max(trimmed_upto_ns_, upto_ns);
}

std::vector<LineChange>::const_iterator DeviceHistory::first_after(int64_t at_ns) const {
  return std::upper_bound(changes_.begin(), changes_.end(), at_ns,
                          [](int64_t t, const LineChange& c) { return t < c.at_ns; });
}

uint8_t DeviceHistory::level_at(int64_t at_ns) const {
  const auto it = first_after(at_ns);
  if (it == changes_.begin()) return changes_.front().msr;
  return std::prev(it)->msr;
}

uint8_t DeviceHistory::toggled_between(int64_t from_ns, int64_t to_ns) const {
  uint8_t toggles = from_ns < trimmed_upto_ns_ ? trimmed_toggles_ : 0;
  changes_between(from_ns, to_ns, [&toggles](int64_t, uint8_t before, uint8_t after) {
    toggles |= static_cast<uint8_t>(before ^ after);
  });
  return toggles;
}
