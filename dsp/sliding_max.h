// SPDX-License-Identifier: GPL-3.0-or-later
// The highest value pushed over the last `window` indexes: a queue of the
// values that may still become the highest, each under every later one, so
// a push and a query take constant time on average. It holds at most one
// entry more than the window and allocates only in set_window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SlidingMax {
 public:
  // Pre: window >= 1. Forgets every value.
  void set_window(int64_t window);
  void clear() { head_ = count_ = 0; }
  // A new window for a maximum already running: the values held stay, and
  // those now outside it go at the next push.
  // Pre: window >= 1.
  void change_window(int64_t window);

  // Takes the value at index and gives the highest value pushed at an index
  // in (index - window, index].
  // Pre: index is larger than every index pushed since clear().
  double push(int64_t index, double value);

 private:
  struct Entry {
    int64_t index;
    double value;
  };
  Entry& at(size_t i) { return ring_[(head_ + i) % ring_.size()]; }

  int64_t window_ = 1;
  std::vector<Entry> ring_ = std::vector<Entry>(2);
  size_t head_ = 0;   // the oldest entry, the highest
  size_t count_ = 0;  // entries held
};
