// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/sliding_max.h"

void SlidingMax::set_window(int64_t window) {
  window_ = window < 1 ? 1 : window;
  // Entries lie in the window, and the newest is pushed before the oldest goes.
  ring_.assign(static_cast<size_t>(window_) + 1, {});
  clear();
}

void SlidingMax::change_window(int64_t window) {
  window_ = window < 1 ? 1 : window;
  const size_t room = static_cast<size_t>(window_) + 1;
  if (room <= ring_.size()) return;
  std::vector<Entry> ring(room);
  for (size_t i = 0; i < count_; ++i) ring[i] = at(i);
  ring_ = std::move(ring);
  head_ = 0;
}

double SlidingMax::push(int64_t index, double value) {
  while (count_ > 0 && at(count_ - 1).value <= value) --count_;
  at(count_++) = {index, value};
  while (at(0).index <= index - window_) {
    head_ = (head_ + 1) % ring_.size();
    --count_;
  }
  return at(0).value;
}
