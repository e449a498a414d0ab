// SPDX-License-Identifier: GPL-3.0-or-later
// The last few hundred values of an envelope, by working-sample index: edges
// are placed by looking back over what the envelope did around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class EnvelopeHistory {
 public:
  // Pre: length >= 1. Every value held reads 0.
  void reset(size_t length) { values_.assign(length, 0.0); }
  size_t length() const { return values_.size(); }

  // Pre: index >= 0; a value read is one of the last length() indexes put.
  void put(int64_t index, double value) { values_[slot(index)] = value; }
  double at(int64_t index) const { return values_[slot(index)]; }

 private:
  size_t slot(int64_t index) const { return static_cast<size_t>(index) % values_.size(); }

  std::vector<double> values_ = std::vector<double>(1);
};
