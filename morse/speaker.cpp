// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/speaker.h"

#include "morse/pc_hardware.h"
#include "platform/pc.h"

// Sounds the speaker by loading the pitch before opening the gate, so a silent speaker starts on
// the right note. speaker_on returns at once and needs speaker_off to end the tone, while
// timed_tone blocks until its own is over.
void speaker_on(uint16_t freq) {
  timer2_mode();
  timer2_load(pit_divisor(freq));
  port_write(SPEAKER_GATE_PORT, static_cast<uint8_t>(port_read(SPEAKER_GATE_PORT) | SPEAKER_GATE_BITS));
}

void speaker_off() {
  port_write(SPEAKER_GATE_PORT, static_cast<uint8_t>(port_read(SPEAKER_GATE_PORT) & ~SPEAKER_GATE_BITS));
}

void timed_tone(uint16_t freq, uint16_t ticks, uint16_t delay_count) {
  timer2_mode();
  timer2_load(pit_divisor(freq));
  const uint8_t gate = port_read(SPEAKER_GATE_PORT);
  port_write(SPEAKER_GATE_PORT, static_cast<uint8_t>(gate | SPEAKER_GATE_BITS));
  tick_wait(ticks, delay_count);
  port_write(SPEAKER_GATE_PORT, gate);
}
