// SPDX-License-Identifier: GPL-3.0-or-later
// The host's serial devices that a port setting (WAVEQUIVER_COM1 ...) can
// name: the stable names under /dev/serial/by-id first, then the ttyS, ttyUSB
// and ttyACM nodes that answer the modem-line request (TIOCMGET), each with
// the state of its input lines.
//
// Looking opens each device for a moment. Linux raises DTR and RTS when a
// serial device is opened; they are dropped again before it is closed, so a
// keying line wired to one is never left up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SerialDeviceEntry {
  std::string path;    // the name to give: /dev/serial/by-id/... or /dev/ttyUSB0
  std::string target;  // for a by-id name, the node it links to; else empty
  int error = 0;       // errno when the device could not be opened or asked; 0: msr is valid
  uint8_t msr = 0;     // CTS, DSR, RI, DCD in modem-status bits 4-7
};

struct SerialDeviceList {
  std::vector<SerialDeviceEntry> devices;
  // ttyS nodes that could not be opened for want of permission (not listed:
  // most PCs have many ttyS nodes with no UART behind them).
  int not_permitted = 0;
};

SerialDeviceList list_serial_devices();

// Whether a /dev entry is a serial node the list looks at: ttyS, ttyUSB or
// ttyACM followed by digits only.
bool is_serial_node_name(std::string_view name);
// The list's order of node names: by kind, then by number (ttyS2 before ttyS10).
bool serial_node_before(const std::string& a, const std::string& b);

// One line for an entry: its name, the node behind it, and its lines
// ("DCD on  CTS off  DSR off  RI off") or why they cannot be read.
std::string describe_serial_device(const SerialDeviceEntry& entry);
