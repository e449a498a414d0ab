// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/net/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

sockaddr_in socket_address(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  return a;
}

}  // namespace

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) close(fd_);
}

UdpSocket UdpSocket::bind_to(uint32_t address, uint16_t port, std::string& why) {
  UdpSocket s;
  s.fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.fd_ < 0) {
    why = std::strerror(errno);
    return s;
  }
  const sockaddr_in a = socket_address(address, port);
  if (bind(s.fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    why = std::strerror(errno);
    return UdpSocket{};
  }
  return s;
}

std::optional<UdpSocket::Received> UdpSocket::receive(std::span<uint8_t> buf) {
  // A few tries: an interrupted call, or the error an earlier reply's ICMP
  // left on the socket, is given once and the datagrams behind it stay.
  for (int tries = 0; tries < 4; ++tries) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    // MSG_TRUNC: the datagram's own length, so one too long is known as such.
    const ssize_t n =
        recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n >= 0) {
      return Received{static_cast<size_t>(n), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
  }
  return std::nullopt;
}

bool UdpSocket::send_to(uint32_t address, uint16_t port, std::span<const uint8_t> bytes) {
  const sockaddr_in a = socket_address(address, port);
  const ssize_t n = sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&a), sizeof a);
  return n == static_cast<ssize_t>(bytes.size());
}
