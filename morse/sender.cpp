// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/sender.h"

#include <algorithm>

#include "morse/pc_hardware.h"
#include "platform/pc.h"

// Keys characters out as timed Morse. send_morse_char looks the character up here, lays its code
// out as steps of pitch, key state and duration, and emit_element then plays them in order,
// blocking until the last gap has run out. Each sequence ends on a key-up step, so the transmitter
// is released on return.
const std::array<MorseCode, 46> morse_code_table = {{
    {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},      {'F', "..-."},
    {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},   {'K', "-.-"},    {'L', ".-.."},
    {'M', "--"},     {'N', "-."},     {'O', "---"},    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},
    {'S', "..."},    {'T', "-"},      {'U', "..-"},    {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},
    {'Y', "-.--"},   {'Z', "--.."},   {'1', ".----"},  {'2', "..---"},  {'3', "...--"},  {'4', "....-"},
    {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},  {'9', "----."},  {'0', "-----"},
    {'-', "-...-"},  {'?', "..--.."}, {':', "---..."}, {'(', "-.--.-"}, {')', "-.--.-"}, {'.', ".-.-.-"},
    {',', "--..--"}, {';', "-.-.-."}, {'/', "-..-."},  {' ', ""},
}};

namespace {

// Longest code in the table: six elements, each a mark and a gap.
constexpr size_t kMaxSteps = 12;
// 21845 * 3 is exactly 65535; a dit of 21846 would wrap its dah to 2 ticks.
constexpr uint16_t kMaxDitTicks = 0xFFFF / 3;

struct Step {
  uint16_t divisor;
  uint8_t key;
  uint16_t ticks;
};

}  // namespace

// Scans from the front and returns a pointer into the static table, so the caller frees nothing.
// Lower-case letters are not found.
const MorseCode* find_morse_code(uint16_t ch) {
  for (const MorseCode& code : morse_code_table) {
    if (code.ch == ch) return &code;
  }
  return nullptr;
}

// The pitch is loaded before the key moves, and the wait comes last to hold both. The key stays as
// set on return.
void emit_element(uint16_t divisor, uint8_t key, uint16_t ticks, uint16_t delay_count) {
  timer2_load(divisor);
  port_write(KEY_PORT, key);
  tick_wait(ticks, delay_count);
}

void send_morse_char(uint16_t ch, uint16_t tone_hz, uint16_t dit_ticks, uint16_t delay_count) {
  const uint16_t tone = pit_divisor(tone_hz);
  const uint16_t silence = pit_divisor(SILENCE_HZ);
  const uint16_t dit = std::clamp<uint16_t>(dit_ticks, 1, kMaxDitTicks);
  const uint16_t dah = static_cast<uint16_t>(3 * dit);

  timer2_mode();
  const MorseCode* code = find_morse_code(ch);
  if (code == nullptr) return;

  // The whole character is laid out before the key moves, so nothing but the
  // port writes and the countdown stands between two elements.
  std::array<Step, kMaxSteps> steps{};
  size_t count = 0;
  if (code->elements.empty()) {
    steps[count++] = {silence, 0, dah};
    steps[count++] = {silence, 0, dit};
  } else {
    for (size_t i = 0; i < code->elements.size(); ++i) {
      const bool last = i + 1 == code->elements.size();
      steps[count++] = {tone, 1, code->elements[i] == '-' ? dah : dit};
      steps[count++] = {silence, 0, last ? dah : dit};
    }
    // Under PTT the first element waits here for its lead, never inside the character.
    key_line_ready(static_cast<uint8_t>(code->elements.size()));
  }
  for (size_t i = 0; i < count; ++i) emit_element(steps[i].divisor, steps[i].key, steps[i].ticks, delay_count);
}
