// SPDX-License-Identifier: GPL-3.0-or-later
// The BIOS-like keyboard: a type-ahead queue of key words (scan code in the
// high byte, ASCII in the low byte; ASCII 0 for cursor, function and Alt keys).
// Reads give one byte at a time, as a DOS program sees them: an extended key is
// read as 0 and then its scan code (Up 0,72; Down 0,80; F7 0,65; Alt+X 0,45).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Bytes the keyboard services give for the keys the program acts on: ASCII
// control keys, and the scan codes read after the 0 of an extended key.
inline constexpr uint8_t KEY_EXTENDED = 0;  // first byte of a cursor, function or Alt key
inline constexpr uint8_t KEY_BACKSPACE = 8;
inline constexpr uint8_t KEY_TAB = 9;
inline constexpr uint8_t KEY_ENTER = 13;
inline constexpr uint8_t KEY_ESC = 27;
inline constexpr uint8_t KEY_DELETE = 127;
inline constexpr uint8_t SCAN_UP = 72;
inline constexpr uint8_t SCAN_DOWN = 80;

// Words the network keyer queues among the typed keys, in the order they
// came: a tag in the high byte, a value in the low byte. The terminal gives
// an ASCII key with a high byte of 0 and an extended key with a low byte of
// 0, so a tagged word with a value other than 0 is never a typed key.
inline constexpr uint8_t KEYER_TEXT = 0xF0;        // value: a character to key as it is, never a command
inline constexpr uint8_t KEYER_SPEED = 0xF1;       // value: a speed in wpm to set
inline constexpr uint8_t KEYER_SPEED_UP = 0xF2;    // value: wpm to add
inline constexpr uint8_t KEYER_SPEED_DOWN = 0xF3;  // value: wpm to take away
inline constexpr uint8_t KEYER_REPLY = 0xF4;       // value 1: the text before it is sent; answer now

// The tag of a queued word, or 0 for a typed key.
constexpr uint8_t keyer_tag(uint16_t word) {
  const auto tag = static_cast<uint8_t>(word >> 8);
  return tag >= KEYER_TEXT && tag <= KEYER_REPLY && (word & 0xFF) != 0 ? tag : 0;
}

// One read of the queue, typed key or keyer word: the byte, and the tag (0
// for a typed key, whose byte is as keyboard_getch gives it).
struct KeyRead {
  uint8_t code = 0;
  uint8_t tag = 0;
};

// Where keys come from: the terminal's input decoder in a real run, a script in
// tests. fill() moves whatever has arrived into the queue; with wait set it
// blocks until at least one key has arrived (a test source that has nothing
// left to give ends the test instead of blocking).
struct KeySource {
  virtual ~KeySource() = default;
  // With wait, returns once a key has been queued, or once one of the
  // keyboard's wake_fds has input (for its idle point to take).
  virtual void fill(bool wait) = 0;
  // The platform's break (Ctrl-C ends the program) on or off; off, Ctrl-C is
  // an ordinary key (code 3).
  virtual void set_break_handling(bool /*on*/) {}
};

// The most keys that wait. A PC's buffer held 15; this one holds far more
// than any operator types ahead or pastes as a message (at 25 wpm it is hours
// of sending), while a runaway paste costs at most 128 KB.
inline constexpr size_t KEYBOARD_TYPE_AHEAD_MAX = 65536;
// Once full, keys arriving at the terminal are refused until this many places
// are free again (a paste is refused as it comes, not read key by key).
inline constexpr size_t KEYBOARD_TYPE_AHEAD_RESUME = 4096;

struct Keyboard {
  std::deque<uint16_t> queue;                // waiting key words, oldest first
  std::optional<uint8_t> pending;            // the scan code still to be read of an extended key
  KeySource* source = nullptr;               // not owned
  std::function<void(uint64_t count)> bell;  // rung for keys refused by a full queue
  uint64_t refused = 0;                      // keys refused so far
  int without_break = 0;                     // key waits without break handling, nested
  // Descriptors whose input ends a blocking key wait (the network keyer's
  // socket): the idle point that follows takes what came.
  std::vector<int> wake_fds;

  // Queues a key; a full queue refuses it with the bell, as a full PC
  // keyboard buffer does. Gives whether it was taken.
  bool push(uint16_t key_word) {
    if (queue.size() >= KEYBOARD_TYPE_AHEAD_MAX) {
      refuse(1);
      return false;
    }
    queue.push_back(key_word);
    return true;
  }
  // Keys refused before they were read (dropped at the terminal while full).
  void refuse(uint64_t count) {
    if (count == 0) return;
    refused += count;
    if (bell) bell(count);
  }
  static constexpr uint16_t ascii(uint8_t c) { return c; }
  static constexpr uint16_t keyer(uint8_t tag, uint8_t value) { return static_cast<uint16_t>(tag << 8 | value); }
  static constexpr uint16_t extended(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }
};

// The keyboard services on one keyboard (kb_hit, kb_getch and
// kb_discard_and_getch in platform/pc.h run them on the installed machine's).
// idle, when set, runs where the machine may show the screen before a key is read.
//
// Key waits between these two are without break handling: Ctrl-C is read
// as an ordinary key there, where everywhere else it ends the program. They nest.
void keyboard_break_off(Keyboard& kb);
void keyboard_break_on(Keyboard& kb);

// Is a key or a keyer word waiting? Does not take it.
bool keyboard_hit(Keyboard& kb, const std::function<void()>& idle);
// Waits for a typed key and reads one byte of it, without echo. Keyer words
// are passed over and stay queued, in their order.
uint8_t keyboard_getch(Keyboard& kb, const std::function<void()>& idle);
// Discards every waiting typed key, then waits for a fresh one and reads its first byte.
uint8_t keyboard_discard_and_getch(Keyboard& kb, const std::function<void()>& idle);
// Waits for whatever is first in the queue, typed key or keyer word, and reads it.
KeyRead keyboard_read(Keyboard& kb, const std::function<void()>& idle);
// Discards everything waiting, typed or queued by the keyer.
void keyboard_flush(Keyboard& kb);
