// SPDX-License-Identifier: GPL-3.0-or-later
// Changes handed from the thread that writes the ports to the sound card's
// thread without a lock or an allocation: a ring of fixed size with one
// writer and one reader. The reader looks at the oldest change and takes it
// once it is due.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

template <typename T, size_t N>
class ChangeRing {
 public:
  // Writer. False when the ring is full (the reader has stopped): the change is dropped.
  bool push(const T& value) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == N) return false;
    slots_[tail % N] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Reader: the oldest change, if any.
  std::optional<T> front() const {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    return slots_[head % N];
  }
  // Reader: drops the oldest change. Pre: front() gave one.
  void pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

 private:
  std::array<T, N> slots_{};
  std::atomic<size_t> head_{0};  // next to read
  std::atomic<size_t> tail_{0};  // next to write
};
