// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/rx_line.h"

#include "platform/machine.h"
#include "platform/serial/serial_ports.h"
#include "platform/serial/sim_state.h"

namespace {

// Whether the receiver reading msr_port reads the simulated interface's line.
bool reads_sim_line(const Machine& m, uint16_t msr_port) {
  // Matches on the modem status register's address, base plus UART_MSR. A port that matches no
  // base counts as not simulated, so the setters ignore it and the readings are nullopt.
  for (size_t i = 0; i < COM_BASES.size(); ++i) {
    if (COM_BASES[i] + UART_MSR == msr_port) return m.settings.com[i].kind == ComSetting::Kind::sim;
  }
  return false;
}

}  // namespace

// Turns the dit from countdown passes into nanoseconds by the clock's pass length; the cast drops
// any fraction.
void rx_line_copy_speed(uint16_t msr_port, double dit_passes) {
  Machine& m = machine();
  if (reads_sim_line(m, msr_port))
    sim_rx_receiver_dit(*m.serial->sim, static_cast<int64_t>(dit_passes * m.clock.pass_ns()));
}

void rx_line_follow_sender(uint16_t msr_port, double shortest_share) {
  Machine& m = machine();
  if (reads_sim_line(m, msr_port)) sim_rx_receiver_follows(*m.serial->sim, shortest_share);
}

std::optional<double> rx_line_mark_strength(uint16_t msr_port) {
  const Machine& m = machine();
  if (!reads_sim_line(m, msr_port)) return std::nullopt;
  return sim_rx_mark_strength(*m.serial->sim, m.clock.now_ns());
}

// The gap is judged as of the machine clock's present time.
std::optional<double> rx_line_gap_peak(uint16_t msr_port) {
  const Machine& m = machine();
  if (!reads_sim_line(m, msr_port)) return std::nullopt;
  return sim_rx_gap_peak(*m.serial->sim, m.clock.now_ns());
}

std::optional<RxAudioStatus> rx_line_audio_status() { return machine().serial->sim->rx->audio_status(); }

ReceiverSetting rx_line_receiver() { return machine().settings.receiver; }

bool rx_line_played_out() {
  const SimInterface& sim = *machine().serial->sim;
  const auto length = sim.rx->length_ns();
  // A source without a length never counts as played out, nor does one not yet started. Started at
  // 2 s with a length of 5 s, it is played out from 7 s on, that instant included.
  return length && sim.rx_started && sim.clock->now_ns() - sim.rx_start_ns >= *length;
}
