// SPDX-License-Identifier: GPL-3.0-or-later
// A non-blocking IPv4 UDP socket bound to one address and port, closed on
// every way out. Addresses and ports are in host byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class UdpSocket {
 public:
  UdpSocket() = default;
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  // Binds address:port. On failure the socket is not open and why says why.
  static UdpSocket bind_to(uint32_t address, uint16_t port, std::string& why);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  struct Received {
    size_t length;  // the whole datagram's length, also when it did not fit the buffer
    uint32_t from_address;
    uint16_t from_port;
  };
  // Takes one waiting datagram into buf (as much of it as fits), or gives
  // nullopt when none is waiting. Never waits.
  std::optional<Received> receive(std::span<uint8_t> buf);

  // Sends bytes to address:port if it can go at once; never waits.
  bool send_to(uint32_t address, uint16_t port, std::span<const uint8_t> bytes);

 private:
  int fd_ = -1;
};
