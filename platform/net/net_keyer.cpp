// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/net/net_keyer.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace {

constexpr uint32_t kLoopbackNet = 0x7F000000;  // 127.0.0.0/8
constexpr uint32_t kLoopbackMask = 0xFF000000;

bool loopback(uint32_t address) { return (address & kLoopbackMask) == kLoopbackNet; }

// At one idle point at most this many datagrams are taken; the rest wait
// for the next (a flood cannot hold the program in one call).
constexpr int kDatagramsPerPoll = 32;

std::string dotted(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

}  // namespace

bool keyer_sender_allowed(uint32_t bound_address, uint32_t from_address) {
  return !loopback(bound_address) || loopback(from_address);
}

NetKeyer::NetKeyer(UdpSocket s, uint32_t bound, Keyboard& kb)
    : socket(std::move(s)), bound_address(bound), keyboard(kb) {
  keyboard.wake_fds.push_back(socket.fd());
}

NetKeyer::~NetKeyer() { std::erase(keyboard.wake_fds, socket.fd()); }

std::unique_ptr<NetKeyer> make_net_keyer(const KeyerSetting& setting, Keyboard& keyboard) {
  std::string why;
  UdpSocket socket = UdpSocket::bind_to(setting.address, setting.port, why);
  if (!socket.is_open()) {
    throw SettingsError{"WAVEQUIVER_KEYER=" + dotted(setting.address) + ":" + std::to_string(setting.port) +
                        ": cannot listen there: " + why};
  }
  return std::make_unique<NetKeyer>(std::move(socket), setting.address, keyboard);
}

void net_keyer_poll(NetKeyer& k) {
  if (k.polling) return;
  k.polling = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{k.polling};
  // One byte more than a datagram may hold, so one too long is seen whole.
  std::array<uint8_t, KEYER_DATAGRAM_MAX + 1> buf{};
  for (int i = 0; i < kDatagramsPerPoll; ++i) {
    const auto got = k.socket.receive(buf);
    if (!got) return;
    if (!keyer_sender_allowed(k.bound_address, got->from_address)) {
      ++k.refused_senders;
      continue;
    }
    if (!k.listener) continue;
    // An over-long datagram is cut to buf's size and refused for its length.
    const size_t length = std::min(got->length, buf.size());
    const std::vector<KeyerRequest> requests =
        got->length > KEYER_DATAGRAM_MAX ? std::vector<KeyerRequest>{} : keyer_requests({buf.data(), length});
    for (const KeyerRequest& r : requests) {
      if (r.kind == KeyerRequest::Kind::reply || r.kind == KeyerRequest::Kind::reply_here) {
        k.reply_address = got->from_address;
        k.reply_port = got->from_port;
      }
      k.listener(r);
    }
  }
}

void net_keyer_reply(NetKeyer& k, std::string_view text) {
  if (k.reply_port == 0) return;
  std::string line(text);
  line += "\r\n";
  k.socket.send_to(k.reply_address, k.reply_port, {reinterpret_cast<const uint8_t*>(line.data()), line.size()});
}
