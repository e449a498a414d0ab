// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pit/pit.h"

#include "platform/clock/clock.h"
#include "platform/pit/audio_out.h"
#include "platform/process/process.h"

namespace {

constexpr uint16_t kPortData = 0x42;
constexpr uint16_t kPortCommand = 0x43;
constexpr uint16_t kPortGate = 0x61;

// A full snapshot, not a difference: each change handed to the audio carries the speaker, key line
// and received line together, so an output needs only the latest one. The values are positional
// and must keep the order of SpeakerState's fields.
SpeakerState speaker_state(const Pit& p) {
  return SpeakerState{timer2_speaker_sounding(p.timer),
                      timer2_frequency_hz(p.timer),
                      p.key_down,
                      p.sidetone_hz,
                      p.rx_down,
                      p.rx_monitor_hz};
}

// Stamps the change with the clock's present time. The two monitor functions below bypass this
// because their edges bring their own times.
void announce(Pit& p) {
  if (p.audio) p.audio->change(p.clock.now_ns(), speaker_state(p));
}

uint8_t timer_read(Pit& p, uint16_t port) {
  if (port == kPortData) return timer2_read_data(p.timer);
  return 0xFF;  // the command port cannot be read
}

void timer_write(Pit& p, uint16_t port, uint8_t value) {
  if (port == kPortCommand) {
    // Sampled before the write, so a command that leaves the speaker sounding or silent as it was
    // sends nothing to the audio.
    const bool was = timer2_speaker_sounding(p.timer);
    timer2_write_command(p.timer, value);
    if (timer2_speaker_sounding(p.timer) != was) announce(p);
  } else if (port == kPortData) {
    if (timer2_write_data(p.timer, value)) announce(p);
  }
}

void gate_write(Pit& p, uint8_t value) {
  const bool was = timer2_speaker_sounding(p.timer);
  // The whole byte is kept, since reads of this port give it back as last written.
  p.timer.port61 = value;
  if (timer2_speaker_sounding(p.timer) != was) announce(p);
}

}  // namespace

Pit::Pit(const Clock& c, int sidetone, int rx_monitor) : clock(c), sidetone_hz(sidetone), rx_monitor_hz(rx_monitor) {}

Pit::~Pit() {
  // No more port traffic, then the last stretch of sound.
  timer_ports = PortBus::Registration{};
  gate_port = PortBus::Registration{};
  // The clock is held by reference and read here, so it must outlive the Pit.
  if (audio) audio->finish(clock.now_ns());
}

std::unique_ptr<Pit> make_pit(const Clock& clock, PortBus& ports, const AudioSetting& a, int sidetone_hz,
                              int rx_monitor_hz) {
  auto p = std::make_unique<Pit>(clock, sidetone_hz, rx_monitor_hz);
  switch (a.kind) {
    case AudioSetting::Kind::none: break;
    case AudioSetting::Kind::wav: {
      if (auto e = make_wav_out(a.path, sidetone_hz, clock.kind() != ClockKind::real, p->audio)) {
        throw SettingsError{"WAVEQUIVER_AUDIO=" + a.path + ": " + *e};
      }
      break;
    }
    case AudioSetting::Kind::device: {
      // Named so that the side tone cannot go to the rig by accident: a
      // device that cannot be opened stops the program, never falls back.
      if (auto e = make_sound_card_out(clock, sidetone_hz, a.path, p->audio)) {
        throw SettingsError{"WAVEQUIVER_AUDIO=device:" + a.path + ": " + *e};
      }
      break;
    }
    case AudioSetting::Kind::automatic: {
      // Silence is right without a sound card, but a side tone asked for
      // and never heard deserves a word once the screen is given back.
      const bool silent = make_sound_card_out(clock, sidetone_hz, "", p->audio).has_value();
      if (silent && sidetone_hz > 0) {
        add_exit_note("wavequiver: WAVEQUIVER_SIDETONE=" + std::to_string(sidetone_hz) +
                      ": no sound device could be opened, so the side tone was silent");
      }
      break;
    }
  }
  // The handlers keep this raw pointer. It stays good when the unique_ptr is returned, as the Pit
  // itself does not move, and the registrations are dropped in its destructor.
  Pit* self = p.get();
  // Covers 0x42 and 0x43. Attached only after the audio is settled, so a SettingsError thrown
  // above leaves no handler on the bus.
  p->timer_ports = ports.attach(
      kPortData, 2, [self](uint16_t port) { return timer_read(*self, port); },
      [self](uint16_t port, uint8_t v) { timer_write(*self, port, v); });
  p->gate_port = ports.attach(
      kPortGate, 1, [self](uint16_t) { return self->timer.port61; },
      [self](uint16_t, uint8_t v) { gate_write(*self, v); });
  return p;
}

// The key state is recorded even while the side tone is off. If the key goes down at pitch 0,
// nothing is sent, but a later speaker_sidetone_set to 600 announces a state with the key already
// down.
void speaker_monitor_key(Pit& p, bool down, int64_t at_ns) {
  if (p.key_down == down) return;
  p.key_down = down;
  if (p.audio && p.sidetone_hz > 0) p.audio->change(at_ns, speaker_state(p));
}

void speaker_monitor_rx(Pit& p, bool down, int64_t at_ns) {
  if (p.rx_down == down) return;
  p.rx_down = down;
  if (p.audio && p.rx_monitor_hz > 0) p.audio->change(at_ns, speaker_state(p));
}

void speaker_sidetone_set(Pit& p, int hz) {
  if (p.sidetone_hz == hz) return;
  p.sidetone_hz = hz;
  announce(p);
}
