// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-wide I/O ports of the stand-in PC.
//
// Devices attach handlers for a range of ports; the registration is an RAII
// object, so a device that goes away can never leave a dangling handler.
// A port nobody claims reads 0xFF (an empty ISA bus) and ignores writes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using PortReadFn = std::function<uint8_t(uint16_t port)>;
using PortWriteFn = std::function<void(uint16_t port, uint8_t value)>;

// One access as seen on the bus, for tests that check port traffic in order.
struct PortAccess {
  bool write;
  uint16_t port;
  uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

class PortBus {
 public:
  class Registration {
   public:
    Registration() = default;
    Registration(PortBus* bus, int slot) : bus_(bus), slot_(slot) {}
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    PortBus* bus_ = nullptr;
    int slot_ = -1;
  };

  PortBus();
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;

  // Pre: no other device holds any port of [first, first + count).
  [[nodiscard]] Registration attach(uint16_t first, uint16_t count, PortReadFn read, PortWriteFn write);

  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

  // Every access is passed to the tracer, when one is set (tests only).
  void set_tracer(std::function<void(const PortAccess&)> tracer) { tracer_ = std::move(tracer); }

 private:
  struct Handler {
    uint16_t first = 0;
    uint16_t count = 0;
    PortReadFn read;
    PortWriteFn write;
    bool live = false;
  };
  void detach(int slot);

  std::vector<Handler> handlers_;
  std::unique_ptr<std::array<int16_t, 65536>> slot_of_port_;
  std::function<void(const PortAccess&)> tracer_;
};
