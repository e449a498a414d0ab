// SPDX-License-Identifier: GPL-3.0-or-later
// The host's serial devices that a port setting (WAVEQUIVER_COM1 ...) can
// name: the stable names under /dev/serial/by-id first, then the ttyS, ttyUSB
// and ttyACM nodes that answer the modem-line request (TIOCMGET), each with
// the state of its input lines.
//
// A device that cannot be opened for want of permission is named with its
// owner, group and mode, and with the group to join where joining it would
// let this user open it.
//
// Looking opens each device for a moment. Linux raises DTR and RTS when a
// serial device is opened; they are dropped again before it is closed, so a
// keying line wired to one is never left up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What would let this user open a node that refused it.
enum class AccessAdvice {
  none,        // its mode already lets this user in: something else refuses
  join_group,  // its group may read and write, and this user is not in it
  owner_only,  // neither its group nor others may: only its owner (and root)
};

struct SerialDeviceEntry {
  std::string path;    // the name to give: /dev/serial/by-id/... or /dev/ttyUSB0
  std::string target;  // for a by-id name, the node it links to; else empty
  int error = 0;       // errno when the device could not be opened or asked; 0: msr is valid
  uint8_t msr = 0;     // CTS, DSR, RI, DCD in modem-status bits 4-7
  // For a device refused for want of permission (EACCES, EPERM):
  std::string owner;  // user name (or number) of its owner
  std::string group;  // group name (or number)
  mode_t mode = 0;    // permission bits
  AccessAdvice advice = AccessAdvice::none;
};

struct SerialDeviceList {
  std::vector<SerialDeviceEntry> devices;
};

// Where the list looks (tests give directories of their own).
struct SerialDeviceRoots {
  std::string by_id = "/dev/serial/by-id";
  std::string dev = "/dev";
  std::string sys_tty = "/sys/class/tty";  // a ttyS node's "type" there is 0 with no UART behind it
};

SerialDeviceList list_serial_devices(const SerialDeviceRoots& roots = {});

// Pre: mode holds the node's permission bits; groups are every group the user is in.
AccessAdvice access_advice(mode_t mode, uid_t owner, gid_t group, uid_t user, const std::vector<gid_t>& groups);

// Whether a /dev entry is a serial node the list looks at: ttyS, ttyUSB or
// ttyACM followed by digits only.
bool is_serial_node_name(std::string_view name);
// The list's order of node names: by kind, then by number (ttyS2 before ttyS10).
bool serial_node_before(const std::string& a, const std::string& b);

// One line for an entry: its name, the node behind it, and its lines
// ("DCD on  CTS off  DSR off  RI off") or why they cannot be read.
std::string describe_serial_device(const SerialDeviceEntry& entry);
