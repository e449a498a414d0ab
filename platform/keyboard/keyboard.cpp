// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keyboard/keyboard.h"

namespace {

void fill(Keyboard& kb, bool wait) {
  if (kb.source) kb.source->fill(wait);
}

void run(const std::function<void()>& idle) {
  if (idle) idle();
}

}  // namespace

void keyboard_break_off(Keyboard& kb) {
  // Only the outermost pair reaches the source: off, off, on, on switches it at the first and last
  // call.
  if (kb.without_break++ == 0 && kb.source) kb.source->set_break_handling(false);
}

void keyboard_break_on(Keyboard& kb) {
  if (kb.without_break > 0 && --kb.without_break == 0 && kb.source) kb.source->set_break_handling(true);
}

bool keyboard_hit(Keyboard& kb, const std::function<void()>& idle) {
  run(idle);
  if (kb.pending || !kb.queue.empty()) return true;
  fill(kb, false);
  return !kb.queue.empty();
}

uint8_t keyboard_getch(Keyboard& kb, const std::function<void()>& idle) {
  // The second byte of an extended key comes straight from here, without running idle or asking
  // the source.
  if (kb.pending) {
    const uint8_t scan = *kb.pending;
    kb.pending.reset();
    return scan;
  }
  run(idle);
  fill(kb, false);
  while (kb.queue.empty()) fill(kb, true);
  const uint16_t word = kb.queue.front();
  kb.queue.pop_front();
  const auto low = static_cast<uint8_t>(word & 0xFF);
  // Up is the word 0x4800: this call gives 0 and the next gives 72.
  if (low == 0) kb.pending = static_cast<uint8_t>(word >> 8);
  return low;
}

uint8_t keyboard_discard_and_getch(Keyboard& kb, const std::function<void()>& idle) {
  // Fetch what has already arrived first, so that it is thrown away too and not taken for a fresh
  // key.
  fill(kb, false);
  kb.queue.clear();
  kb.pending.reset();
  return keyboard_getch(kb, idle);
}
