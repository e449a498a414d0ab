// SPDX-License-Identifier: GPL-3.0-or-later
// Canned messages: six prepared texts in files, sent from a menu as Morse.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct RunState;
struct TransceiveState;

struct CannedMessage {
  const char* item;     // menu item, blanks kept
  const char* file;     // looked for in the current directory (see canned_message_path)
  const char* missing;  // shown in the transmit window when the file cannot be opened
};

// The menu's item string, split at the commas by the menu.
extern const char* const canned_menu_items;
// Menu result 1 to 6 = index 0 to 5.
extern const std::array<CannedMessage, 6> canned_messages;

// The name to open for a message file: the name as given when something of
// that name exists in the current directory; otherwise the first (in byte
// order) regular file there whose name matches it without regard to letter
// case ("CQ.MSG" for "cq.msg"); otherwise the name as given.
std::string canned_message_path(const char* file);

// Sends the file's bytes up to the first 0xFF or its end, each upper-cased,
// sent and then echoed into the active window. Gives false (nothing sent) when
// it cannot be opened as a regular file for reading.
bool canned_message_send_file(const char* path, const TransceiveState& ts, const RunState& run);

// '/': runs the message menu and sends the chosen file. Leaves the transmit
// window active and the key unchanged.
void canned_message_menu(TransceiveState& ts, const RunState& run);
