#include "platform/keyboard/keyboard.h"

#include "platform/machine.h"

namespace {

void fill(Machine& m, bool wait) {
  if (m.keyboard.source) m.keyboard.source->fill(wait);
}

}  // namespace

bool kb_hit() {
  Machine& m = machine();
  m.idle();
  if (m.keyboard.pending || !m.keyboard.queue.empty()) return true;
  fill(m, false);
  return !m.keyboard.queue.empty();
}

uint8_t kb_getch() {
  Machine& m = machine();
  Keyboard& kb = m.keyboard;
  if (kb.pending) {
    const uint8_t scan = *kb.pending;
    kb.pending.reset();
    return scan;
  }
  m.idle();
  fill(m, false);
  while (kb.queue.empty()) fill(m, true);
  const uint16_t word = kb.queue.front();
  kb.queue.pop_front();
  const auto low = static_cast<uint8_t>(word & 0xFF);
  if (low == 0) kb.pending = static_cast<uint8_t>(word >> 8);
  return low;
}

uint8_t kb_discard_and_getch() {
  Machine& m = machine();
  fill(m, false);
  m.keyboard.queue.clear();
  m.keyboard.pending.reset();
  return kb_getch();
}
