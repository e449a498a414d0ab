// SPDX-License-Identifier: GPL-3.0-or-later
// Timer channel 2 and the speaker gate (ports 0x42, 0x43, 0x61), rendered to
// audio: a WAV file, the sound card, or nothing (WAVEQUIVER_AUDIO). The
// register model is in timer2.h, the sound in speaker_render.h.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/io/port_bus.h"
#include "platform/pit/timer2.h"
#include "platform/settings.h"

class Clock;
struct AudioOut;

struct Pit {
  Pit(const Clock& clock, int sidetone_hz, int rx_monitor_hz);
  ~Pit();  // finishes the WAV file or closes the sound card, without a click
  Pit(const Pit&) = delete;
  Pit& operator=(const Pit&) = delete;

  const Clock& clock;
  int sidetone_hz;    // the monitor side tone's pitch; 0: off
  int rx_monitor_hz;  // the received line's tone; 0: off
  Timer2 timer;
  bool key_down = false;            // the key line, for the monitor side tone
  bool rx_down = false;             // the received line, for its tone
  std::unique_ptr<AudioOut> audio;  // nullptr: silence
  PortBus::Registration timer_ports;
  PortBus::Registration gate_port;
};

// Builds the timer on the bus and its audio as audio says, with the monitor
// side tone at sidetone_hz and the received line's tone at rx_monitor_hz.
// Throws SettingsError when the WAV file cannot be written or the named
// output device cannot be opened.
std::unique_ptr<Pit> make_pit(const Clock& clock, PortBus& ports, const AudioSetting& audio, int sidetone_hz,
                              int rx_monitor_hz = 0);

// The key line changed (the machine wires DTR of the port at 0x2E8 here): the
// monitor side tone follows it.
void speaker_monitor_key(Pit& p, bool down, int64_t at_ns);

// The received line changed (the machine wires the line the receiver reads
// here, at its edges' own times): its tone follows it.
void speaker_monitor_rx(Pit& p, bool down, int64_t at_ns);

// The monitor side tone's pitch from now on; 0 silences it.
void speaker_sidetone_set(Pit& p, int hz);
