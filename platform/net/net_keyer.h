// SPDX-License-Identifier: GPL-3.0-or-later
// The network keyer's end on the stand-in PC (WAVEQUIVER_KEYER): a UDP
// socket that loggers send their keyer protocol to (keyer_protocol.h).
//
// It is read only where the keyboard is (between engine calls, and when a
// key wait wakes because a datagram came), never inside a Morse element, and
// never waited on: the socket does not block. Each request is handed to the
// listener the program has set; with none set, what comes is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/keyboard/keyboard.h"
#include "platform/net/keyer_protocol.h"
#include "platform/net/udp_socket.h"
#include "platform/settings.h"

struct NetKeyer {
  // Listens on socket (bound to bound_address); keyboard's key waits wake
  // when a datagram comes, for as long as this lives.
  NetKeyer(UdpSocket socket, uint32_t bound_address, Keyboard& keyboard);
  ~NetKeyer();
  NetKeyer(const NetKeyer&) = delete;
  NetKeyer& operator=(const NetKeyer&) = delete;

  UdpSocket socket;
  uint32_t bound_address;
  Keyboard& keyboard;
  std::function<void(const KeyerRequest&)> listener;
  // Where replies go: the sender of the last request that asked for one.
  uint32_t reply_address = 0;
  uint16_t reply_port = 0;
  uint64_t refused_senders = 0;  // datagrams dropped for where they came from
  bool polling = false;          // a listener that reaches an idle point does not poll again
};

// Bound to a loopback address, the keyer takes datagrams only from loopback
// addresses: nothing from another host, however it was routed here. Bound to
// any other address, it takes them from anyone who can reach it.
bool keyer_sender_allowed(uint32_t bound_address, uint32_t from_address);

// Opens the socket the setting names. Throws SettingsError (naming
// WAVEQUIVER_KEYER) when it cannot be bound.
std::unique_ptr<NetKeyer> make_net_keyer(const KeyerSetting& setting, Keyboard& keyboard);

// Takes the datagrams waiting (a bounded number per call) and hands their
// requests to the listener. Never waits.
void net_keyer_poll(NetKeyer& k);

// Sends text and a line end to whoever last asked for a reply. Never waits;
// a reply that cannot go at once is dropped.
void net_keyer_reply(NetKeyer& k, std::string_view text);
