// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/receiver.h"

#include "morse/pc_hardware.h"
#include "platform/pc.h"

namespace {

constexpr std::array<uint8_t, 128> make_decode_table() {
  std::array<uint8_t, 128> t{};
  t.fill('-');
  // Index 1 is the code before its first element, so a line that stays clear decodes to a blank.
  t[0] = ' ';
  t[1] = ' ';
  constexpr struct {
    uint8_t index;
    uint8_t ch;
  } entries[] = {
      {2, 'E'},  {3, 'T'},  {4, 'I'},   {5, 'A'},  {6, 'N'},  {7, 'M'},   {8, 'S'},   {9, 'U'},   {10, 'R'},
      {11, 'W'}, {12, 'D'}, {13, 'K'},  {14, 'G'}, {15, 'O'}, {16, 'H'},  {17, 'V'},  {18, 'F'},  {20, 'L'},
      {22, 'P'}, {23, 'J'}, {24, 'B'},  {25, 'X'}, {26, 'C'}, {27, 'Y'},  {28, 'Z'},  {29, 'Q'},  {32, '5'},
      {33, '4'}, {35, '3'}, {39, '2'},  {47, '1'}, {48, '6'}, {49, '='},  {50, '/'},  {56, '7'},  {60, '8'},
      {62, '9'}, {63, '0'}, {69, 0x84}, {76, '?'}, {85, '.'}, {106, ';'}, {109, '('}, {115, ','}, {120, ':'},
  };
  for (const auto& e : entries) t[e.index] = e.ch;
  return t;
}

// Codes of seven elements land past the table: no character, like any other.
uint16_t decoded(uint16_t index) { return index < decode_table.size() ? decode_table[index] : uint16_t{'-'}; }

bool carrier(uint16_t port) { return (port_read(port) & CARRIER_DETECT) != 0; }

}  // namespace

const std::array<uint8_t, 128> decode_table = make_decode_table();

uint16_t time_mark(uint16_t port, uint16_t cap, uint16_t passes) {
  uint16_t count = 0;
  for (;;) {
    tick_wait(1, passes);
    // The cap is tested before the port, so the tick that reaches it takes no sample.
    ++count;
    if (count == cap || !carrier(port)) return count;
  }
}

uint16_t time_space(uint16_t port, uint16_t cap, uint16_t passes) {
  uint16_t count = 0;
  for (;;) {
    tick_wait(1, passes);
    ++count;
    if (count == cap || carrier(port)) return count;
  }
}

uint16_t receive_morse_char(uint16_t rx_port, uint16_t unit, uint16_t rx_delay_count) {
  const uint16_t half_unit = unit >> 1;
  const uint16_t eighth_unit = unit >> 3;
  // One and a half units: with unit 80 a mark is cut at 120 ticks and taken as a dah. A line still
  // marked then reads as a one-tick space and another dah, so a held key ends the character after
  // six.
  const auto mark_cap = static_cast<uint16_t>(2 * unit - half_unit);
  uint16_t index = 1;

  bool mark = carrier(rx_port);
  for (;;) {
    if (mark) {
      // Discarded noise counts toward the bound on waiting for a real mark.
      uint32_t noise_ticks = 0;
      for (;;) {
        const uint16_t m = time_mark(rx_port, mark_cap, rx_delay_count);
        if (m > half_unit) {
          // Dit then dah takes index from 1 to 2 to 5, which is A.
          index = static_cast<uint16_t>(2 * index + 1);
          break;
        }
        if (m > eighth_unit) {
          index = static_cast<uint16_t>(2 * index);
          break;
        }
        // Noise leaves index alone and goes straight back to time_mark, where a clear line returns
        // after one tick. Quiet ticks therefore add to this sum too.
        noise_ticks += m;
        if (noise_ticks >= unit) return decoded(index);
      }
      // Also bounds index: at most 120 goes round again, so the next element makes it 241 at most.
      if (index >= RX_EARLY_END_INDEX) return decoded(index);
    }
    const uint16_t s = time_space(rx_port, unit, rx_delay_count);
    if (s > half_unit) return decoded(index);
    // A space this short ended on a sample with carrier set, so the mark is timed without sampling
    // again.
    mark = true;
  }
}
