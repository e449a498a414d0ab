// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keyboard/keyboard.h"

#include <algorithm>

namespace {

void fill(Keyboard& kb, bool wait) {
  if (kb.source) kb.source->fill(wait);
}

void run(const std::function<void()>& idle) {
  if (idle) idle();
}

// An extended key passes too: Up is 0x4800, whose high byte is no keyer tag, while 0xF119 (speed
// 25) does not.
bool typed(uint16_t word) { return keyer_tag(word) == 0; }

std::deque<uint16_t>::iterator first_typed(Keyboard& kb) {
  return std::find_if(kb.queue.begin(), kb.queue.end(), typed);
}

// The byte a typed key word reads as: its ASCII code, or the 0 of an
// extended key, whose scan code is read next.
uint8_t take_typed(Keyboard& kb, uint16_t word) {
  const auto low = static_cast<uint8_t>(word & 0xFF);
  // Up, 0x4800, returns 0 here and leaves 72 pending for the next read.
  if (low == 0) kb.pending = static_cast<uint8_t>(word >> 8);
  return low;
}

}  // namespace

void keyboard_break_off(Keyboard& kb) {
  // Nested calls only count; the source hears of the outermost one.
  if (kb.without_break++ == 0 && kb.source) kb.source->set_break_handling(false);
}

void keyboard_break_on(Keyboard& kb) {
  // A surplus call is ignored, so the count never goes below zero.
  if (kb.without_break > 0 && --kb.without_break == 0 && kb.source) kb.source->set_break_handling(true);
}

bool keyboard_hit(Keyboard& kb, const std::function<void()>& idle) {
  run(idle);
  if (kb.pending || !kb.queue.empty()) return true;
  fill(kb, false);
  return !kb.queue.empty();
}

uint8_t keyboard_getch(Keyboard& kb, const std::function<void()>& idle) {
  // The second half of an extended key comes before idle and the queue, so nothing separates the
  // two bytes.
  if (kb.pending) {
    const uint8_t scan = *kb.pending;
    kb.pending.reset();
    return scan;
  }
  run(idle);
  fill(kb, false);
  auto it = first_typed(kb);
  // A blocking fill may bring only keyer words, or return for a wake descriptor that idle then
  // serves, so the search starts afresh each round; queueing also invalidates the old iterator.
  while (it == kb.queue.end()) {
    fill(kb, true);
    run(idle);
    it = first_typed(kb);
  }
  const uint16_t word = *it;
  kb.queue.erase(it);
  return take_typed(kb, word);
}

uint8_t keyboard_discard_and_getch(Keyboard& kb, const std::function<void()>& idle) {
  // Fetches keys that have already arrived, so that they are discarded too.
  fill(kb, false);
  std::erase_if(kb.queue, typed);
  kb.pending.reset();
  return keyboard_getch(kb, idle);
}

KeyRead keyboard_read(Keyboard& kb, const std::function<void()>& idle) {
  if (kb.pending) {
    const uint8_t scan = *kb.pending;
    kb.pending.reset();
    return {scan, 0};
  }
  run(idle);
  fill(kb, false);
  while (kb.queue.empty()) {
    fill(kb, true);
    run(idle);
  }
  const uint16_t word = kb.queue.front();
  kb.queue.pop_front();
  // Keyer words bypass take_typed and so never set pending.
  if (const uint8_t tag = keyer_tag(word)) return {static_cast<uint8_t>(word & 0xFF), tag};
  return {take_typed(kb, word), 0};
}

void keyboard_flush(Keyboard& kb) {
  // Does not call fill first, so keys the source still holds can arrive afterwards.
  kb.queue.clear();
  kb.pending.reset();
}
