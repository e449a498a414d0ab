// SPDX-License-Identifier: GPL-3.0-or-later
// The last few hundred values of an envelope, by working-sample index: edges
// are placed by looking back over what the envelope did around them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class EnvelopeHistory {
 public:
  // Pre: length >= 1. Every value held reads 0.
  void reset(size_t length) { values_.assign(length, 0.0); }
  size_t length() const { return values_.size(); }
  // A new length that keeps what it can of the latest values, up to index
  // latest; what it cannot reads 0.
  void resize(size_t length, int64_t latest) {
    std::vector<double> values(length, 0.0);
    const auto keep = static_cast<int64_t>(std::min(length, values_.size()));
    for (int64_t i = std::max<int64_t>(0, latest - keep + 1); i <= latest; ++i) {
      values[static_cast<size_t>(i) % length] = at(i);
    }
    values_ = std::move(values);
  }

  // Pre: index >= 0; a value read is one of the last length() indexes put.
  void put(int64_t index, double value) { values_[slot(index)] = value; }
  double at(int64_t index) const { return values_[slot(index)]; }

 private:
  size_t slot(int64_t index) const { return static_cast<size_t>(index) % values_.size(); }

  std::vector<double> values_ = std::vector<double>(1);
};
