// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/matched_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The running sums are recomputed from the ring after this many filter
// lengths: their rounding error grows with the samples added, and a
// recomputation costs one length's worth of additions.
constexpr size_t kRefreshLengths = 64;

}  // namespace

void MatchedFilter::change_length(size_t length) {
  length = std::max(kMinLength, length);
  if (length > ring_.size()) {
    // Oldest first from the write position, the new room before them empty.
    std::vector<std::complex<double>> ring(length);
    const size_t old = ring_.size();
    for (size_t i = 0; i < old; ++i) ring[length - old + i] = ring_[(pos_ + i) % old];
    ring_ = std::move(ring);
    pos_ = 0;
  }
  length_ = length;
  half_length_ = length_ / 2;
  refresh();
}

void MatchedFilter::set_length(size_t length) {
  length_ = std::max(kMinLength, length);
  half_length_ = length_ / 2;
  ring_.assign(length_, {});
  pos_ = 0;
  sum_ = {};
  half_sum_ = {};
  since_refresh_ = 0;
}

MatchedFilter::Envelope MatchedFilter::push(float x, double tone_hz) {
  const std::complex<double> z = static_cast<double>(x) * std::polar(1.0, -2.0 * std::numbers::pi * phase_);
  phase_ += tone_hz / rate_hz_;
  phase_ -= std::floor(phase_);

  const size_t n = ring_.size();
  half_sum_ += z - ring_[(pos_ + n - half_length_) % n];
  sum_ += z - ring_[(pos_ + n - length_) % n];
  ring_[pos_] = z;
  pos_ = (pos_ + 1) % n;
  if (++since_refresh_ >= kRefreshLengths * length_) refresh();
  return {std::abs(sum_) / static_cast<double>(length_), std::abs(half_sum_) / static_cast<double>(half_length_)};
}

void MatchedFilter::refresh() {
  since_refresh_ = 0;
  sum_ = {};
  half_sum_ = {};
  const size_t n = ring_.size();
  for (size_t i = 0; i < length_; ++i) {
    const auto& v = ring_[(pos_ + n - length_ + i) % n];
    sum_ += v;
    if (i >= length_ - half_length_) half_sum_ += v;
  }
}
