// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/io/port_bus.h"

#include <cassert>

PortBus::Registration& PortBus::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // Give up the ports held so far before the slot number is overwritten; the source is emptied
    // below, so its destructor detaches nothing.
    if (bus_) bus_->detach(slot_);
    bus_ = other.bus_;
    slot_ = other.slot_;
    other.bus_ = nullptr;
    other.slot_ = -1;
  }
  return *this;
}

PortBus::Registration::~Registration() {
  if (bus_) bus_->detach(slot_);
}

PortBus::PortBus() : slot_of_port_(std::make_unique<std::array<int16_t, 65536>>()) { slot_of_port_->fill(-1); }

PortBus::Registration PortBus::attach(uint16_t first, uint16_t count, PortReadFn read, PortWriteFn write) {
  // The slot is an index into handlers_, which never shrinks: detach blanks an entry but keeps its
  // place, so the numbers held by other registrations stay valid.
  const int slot = static_cast<int>(handlers_.size());
  handlers_.push_back(Handler{first, count, std::move(read), std::move(write), true});
  // Counted in 32 bits: for first 0xFFFF and count 1 the end is 65536, which a 16-bit counter
  // would never reach.
  for (uint32_t p = first; p < uint32_t{first} + count && p < 65536; ++p) {
    assert((*slot_of_port_)[p] < 0 && "port already claimed");
    (*slot_of_port_)[p] = static_cast<int16_t>(slot);
  }
  return Registration(this, slot);
}

void PortBus::detach(int slot) {
  Handler& h = handlers_.at(static_cast<size_t>(slot));
  for (uint32_t p = h.first; p < uint32_t{h.first} + h.count && p < 65536; ++p) {
    if ((*slot_of_port_)[p] == slot) (*slot_of_port_)[p] = -1;
  }
  h = Handler{};
}

uint8_t PortBus::read(uint16_t port) {
  const int slot = (*slot_of_port_)[port];
  uint8_t value = 0xFF;
  // A claimed port whose read handler is empty also gives 0xFF.
  if (slot >= 0 && handlers_[static_cast<size_t>(slot)].read) {
    value = handlers_[static_cast<size_t>(slot)].read(port);
  }
  if (tracer_) tracer_(PortAccess{false, port, value});
  return value;
}

void PortBus::write(uint16_t port, uint8_t value) {
  // Traced before the handler runs, so accesses the handler makes itself follow this one; a read
  // is traced after its handler, once the value is known.
  if (tracer_) tracer_(PortAccess{true, port, value});
  const int slot = (*slot_of_port_)[port];
  if (slot >= 0 && handlers_[static_cast<size_t>(slot)].write) {
    handlers_[static_cast<size_t>(slot)].write(port, value);
  }
}
