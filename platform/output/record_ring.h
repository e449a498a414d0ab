// SPDX-License-Identifier: GPL-3.0-or-later
// A bounded queue of records between one producer thread and one consumer
// thread, in a buffer allocated once: the producer never waits, never
// allocates and never takes a lock; a record that does not fit is refused.
// Each record is an interface time and up to kRecordMaxBytes of body, kept in
// one piece so the consumer reads it where it lies.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class RecordRing {
 public:
  // Pre: capacity_bytes is at least 4 * (kRecordMaxBytes + a header).
  explicit RecordRing(size_t capacity_bytes);
  RecordRing(const RecordRing&) = delete;
  RecordRing& operator=(const RecordRing&) = delete;

  static constexpr size_t kRecordMaxBytes = 1024;

  // Producer: appends the record; false (nothing appended) when it does not
  // fit in the room left or is longer than kRecordMaxBytes.
  bool push(int64_t at_ns, std::span<const uint8_t> body);

  struct Record {
    int64_t at_ns;
    std::span<const uint8_t> body;  // valid until pop()
  };
  // Consumer: the oldest record, if any.
  std::optional<Record> front() const;
  // Consumer: drops the oldest record. Pre: front() gave one.
  void pop();

  bool empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }
  size_t capacity() const { return buf_.size(); }
  // Bytes in use (records, their headers and the gaps left at the wrap).
  size_t used() const { return static_cast<size_t>(tail_.load() - head_.load()); }

 private:
  // Offsets count bytes since the start and never wrap; a position in the
  // buffer is the offset modulo its size.
  std::vector<uint8_t> buf_;
  std::atomic<uint64_t> head_{0};  // consumer: start of the oldest record
  std::atomic<uint64_t> tail_{0};  // producer: end of the newest record
};
