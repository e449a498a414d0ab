// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output/record_ring.h"

#include <cstring>

namespace {

// Each record: its body length, a spare word and its time, then the body,
// padded to 8 bytes. A record that would run past the end of the buffer goes
// to its start; the space left behind holds a wrap mark when a header fits
// there, and is skipped without one when not.
constexpr size_t kHeaderBytes = 16;
constexpr uint32_t kWrapMark = 0xFFFFFFFF;

constexpr size_t padded(size_t n) { return (n + 7) & ~size_t{7}; }

struct Header {
  uint32_t length;
  uint32_t spare;
  int64_t at_ns;
};
static_assert(sizeof(Header) == kHeaderBytes);

}  // namespace

RecordRing::RecordRing(size_t capacity_bytes) : buf_(padded(capacity_bytes)) {}

bool RecordRing::push(int64_t at_ns, std::span<const uint8_t> body) {
  if (body.size() > kRecordMaxBytes) return false;
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  const uint64_t head = head_.load(std::memory_order_acquire);
  const size_t size = buf_.size();
  const size_t need = kHeaderBytes + padded(body.size());
  size_t pos = static_cast<size_t>(tail % size);
  size_t skip = 0;
  if (size - pos < need) skip = size - pos;  // to the start of the buffer
  if (tail + skip + need - head > size) return false;
  if (skip >= kHeaderBytes) {
    const Header wrap{kWrapMark, 0, 0};
    std::memcpy(&buf_[pos], &wrap, kHeaderBytes);
  }
  if (skip) pos = 0;
  const Header h{static_cast<uint32_t>(body.size()), 0, at_ns};
  std::memcpy(&buf_[pos], &h, kHeaderBytes);
  if (!body.empty()) std::memcpy(&buf_[pos + kHeaderBytes], body.data(), body.size());
  tail_.store(tail + skip + need, std::memory_order_release);
  return true;
}

std::optional<RecordRing::Record> RecordRing::front() const {
  uint64_t head = head_.load(std::memory_order_relaxed);
  const uint64_t tail = tail_.load(std::memory_order_acquire);
  if (head == tail) return std::nullopt;
  const size_t size = buf_.size();
  size_t pos = static_cast<size_t>(head % size);
  Header h{};
  if (size - pos >= kHeaderBytes) std::memcpy(&h, &buf_[pos], kHeaderBytes);
  if (size - pos < kHeaderBytes || h.length == kWrapMark) {
    pos = 0;
    std::memcpy(&h, &buf_[0], kHeaderBytes);
  }
  return Record{h.at_ns, std::span<const uint8_t>(&buf_[pos + kHeaderBytes], h.length)};
}

void RecordRing::pop() {
  const uint64_t head = head_.load(std::memory_order_relaxed);
  const size_t size = buf_.size();
  const size_t pos = static_cast<size_t>(head % size);
  Header h{};
  uint64_t next = head;
  if (size - pos >= kHeaderBytes) std::memcpy(&h, &buf_[pos], kHeaderBytes);
  if (size - pos < kHeaderBytes || h.length == kWrapMark) {
    next += size - pos;
    std::memcpy(&h, &buf_[0], kHeaderBytes);
  }
  next += kHeaderBytes + padded(h.length);
  head_.store(next, std::memory_order_release);
}
