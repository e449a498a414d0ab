// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/serial_ports.h"

#include "platform/clock/clock.h"
#include "platform/serial/host_device.h"
#include "platform/serial/ptt.h"
#include "platform/serial/sim_state.h"

namespace {

// A port wired to the simulated interface: DCD is its receive line, CTS and
// DSR are up (the unit is there and ready); DTR of COM4 is its key line.
struct SimPortLines : ModemLines {
  SimPortLines(SimInterface& s, bool key) : sim(s), key_port(key) {}
  void set_outputs(uint8_t mcr_bits, int64_t at_ns) override {
    if (key_port) sim_set_key(sim, ModemControl::Dtr::any(mcr_bits), at_ns);
  }
  uint8_t inputs(int64_t at_ns) override { return MSR_CTS | MSR_DSR | ModemStatus::Dcd::of(sim_rx_sample(sim, at_ns)); }
  uint8_t toggled_between(int64_t from_ns, int64_t to_ns) override {
    return ModemStatus::Dcd::of(sim_rx_toggled(sim, from_ns, to_ns));
  }
  uint8_t reset_inputs() const override { return MSR_CTS | MSR_DSR; }
  void carrier_changes(int64_t from_ns, int64_t to_ns, const CarrierChangeFn& change) override {
    sim_rx_changes(sim, from_ns, to_ns, change);
  }

  SimInterface& sim;
  bool key_port;
};

// COM4 wired to a host device: its DTR keys a real transmitter. The key line
// is still recorded and the monitor side tone still follows it, through the
// interface's key-line bookkeeping, while the device itself does the keying.
struct KeyedDeviceLines : ModemLines {
  KeyedDeviceLines(std::unique_ptr<ModemLines> d, SimInterface& s) : device(std::move(d)), sim(s) {}
  void set_outputs(uint8_t mcr_bits, int64_t at_ns) override {
    device->set_outputs(mcr_bits, at_ns);
    // A device lost in the middle of a key-down dropped the key then.
    if (const auto lost_ns = device->lost_at_ns()) sim_key_line_lost(sim, *lost_ns);
    sim_set_key(sim, ModemControl::Dtr::any(mcr_bits), at_ns);
  }
  uint8_t inputs(int64_t at_ns) override { return device->inputs(at_ns); }
  uint8_t toggled_between(int64_t from_ns, int64_t to_ns) override { return device->toggled_between(from_ns, to_ns); }
  uint8_t reset_inputs() const override { return device->reset_inputs(); }
  void carrier_changes(int64_t from_ns, int64_t to_ns, const CarrierChangeFn& change) override {
    device->carrier_changes(from_ns, to_ns, change);
  }
  bool set_ptt(bool up) override { return device->set_ptt(up); }
  std::optional<int64_t> lost_at_ns() const override { return device->lost_at_ns(); }

  std::unique_ptr<ModemLines> device;
  SimInterface& sim;
};

// The key port under PTT: a key-down goes through only for a character PTT
// was asked for and once its lead has passed; every key-up is counted
// towards the character's end, where the tail starts.
struct PttKeyLines : ModemLines {
  PttKeyLines(std::unique_ptr<ModemLines> l, Ptt& p) : lines(std::move(l)), ptt(p) {}
  void set_outputs(uint8_t mcr_bits, int64_t at_ns) override {
    const bool key = ModemControl::Dtr::any(mcr_bits);
    if (key && !ptt.key_may_go_down()) mcr_bits = ModemControl::Dtr::set(mcr_bits, 0);
    if (!key && asked_key) ptt.key_went_up(at_ns);
    asked_key = key;
    lines->set_outputs(mcr_bits, at_ns);
  }
  uint8_t inputs(int64_t at_ns) override { return lines->inputs(at_ns); }
  uint8_t toggled_between(int64_t from_ns, int64_t to_ns) override { return lines->toggled_between(from_ns, to_ns); }
  uint8_t reset_inputs() const override { return lines->reset_inputs(); }
  void carrier_changes(int64_t from_ns, int64_t to_ns, const CarrierChangeFn& change) override {
    lines->carrier_changes(from_ns, to_ns, change);
  }
  bool set_ptt(bool up) override { return lines->set_ptt(up); }
  std::optional<int64_t> lost_at_ns() const override { return lines->lost_at_ns(); }

  std::unique_ptr<ModemLines> lines;
  Ptt& ptt;
  bool asked_key = false;  // the program's own DTR, whatever went through
};

uint8_t read_msr(const Clock& clock, Uart& u) {
  const int64_t at = clock.sample_ns();
  const uint8_t levels = u.lines->inputs(at);
  const uint8_t toggled = u.msr_read_ns < 0 ? 0 : u.lines->toggled_between(u.msr_read_ns, at);
  const uint8_t changed = static_cast<uint8_t>((levels ^ u.msr_levels) | toggled);
  uint8_t deltas = u.msr_deltas;
  using S = ModemStatus;
  if (S::Cts::any(changed)) deltas = S::Dcts::set(deltas, 1);
  if (S::Dsr::any(changed)) deltas = S::Ddsr::set(deltas, 1);
  if (S::Dcd::any(changed)) deltas = S::Ddcd::set(deltas, 1);
  if (S::Ri::any(u.msr_levels) && !S::Ri::any(levels)) deltas = S::Teri::set(deltas, 1);
  u.msr_levels = levels;
  u.msr_read_ns = at;
  u.msr_deltas = 0;  // the read clears them
  if (u.recording) sim_record_carrier_read(*u.recording, *u.lines, at, ModemStatus::Dcd::any(levels));
  return static_cast<uint8_t>(levels | deltas);
}

}  // namespace

uint8_t uart_read(const Clock& clock, Uart& u, uint16_t reg) {
  switch (reg) {
    case UART_MCR: return u.mcr;
    case UART_MSR: return read_msr(clock, u);
    case UART_IIR: return InterruptId::NonePending::at<1>;
    case UART_LSR:  // nothing received, nothing left to send
      return LineStatus::TransmitHoldingEmpty::at<1> | LineStatus::TransmitterEmpty::at<1>;
    default: return 0x00;
  }
}

void uart_write(Clock& clock, Uart& u, uint16_t reg, uint8_t value) {
  if (reg != UART_MCR) return;
  using C = ModemControl;
  const uint8_t mcr = C::Kept::bits(value);
  const bool outputs_changed = C::Outputs::get(mcr) != C::Outputs::get(u.mcr);
  u.mcr = mcr;
  if (outputs_changed) u.lines->set_outputs(C::Outputs::bits(mcr), clock.note_line_change());
}

SerialPorts::~SerialPorts() {
  const int64_t now = clock ? clock->now_ns() : 0;
  for (Uart& u : com) {
    u.registration = PortBus::Registration{};
    if (u.lines && ModemControl::Outputs::any(u.mcr)) u.lines->set_outputs(0, now);
    u.mcr = 0;
  }
  if (ptt) ptt->close(now);  // the key is up: PTT follows it down
  if (sim) sim_close(*sim, now);
  if (sim) sim->rec_ptt = nullptr;
  ptt.reset();
}

std::unique_ptr<SerialPorts> make_serial_ports(Clock& clock, PortBus& ports, const std::array<ComSetting, 4>& com,
                                               std::unique_ptr<SimInterface> sim, const PttSetting& ptt) {
  auto sp = std::make_unique<SerialPorts>();
  sp->clock = &clock;
  sp->sim = std::move(sim);
  for (size_t i = 0; i < 4; ++i) {
    Uart& u = sp->com[i];
    u.base = COM_BASES[i];
    const ComSetting& c = com[i];
    if (c.kind == ComSetting::Kind::device) {
      // Throws SettingsError naming the variable; the ports opened so far close with sp.
      u.lines = host_device_lines("WAVEQUIVER_COM" + std::to_string(i + 1), c.device, clock);
      if (u.base == SIM_KEY_BASE) u.lines = std::make_unique<KeyedDeviceLines>(std::move(u.lines), *sp->sim);
    } else if (c.kind == ComSetting::Kind::sim) {
      u.lines = std::make_unique<SimPortLines>(*sp->sim, u.base == SIM_KEY_BASE);
    } else {
      continue;
    }
    if (u.base == SIM_KEY_BASE && ptt.rts) {
      sp->ptt = std::make_unique<Ptt>(clock, ptt, u.lines.get());
      sp->sim->rec_ptt = sp->ptt.get();
      u.lines = std::make_unique<PttKeyLines>(std::move(u.lines), *sp->ptt);
    }
    u.msr_levels = u.lines->reset_inputs();
    u.recording = sp->sim.get();
    Uart* up = &u;
    Clock* cp = &clock;
    u.registration = ports.attach(
        u.base, 8, [cp, up](uint16_t port) { return uart_read(*cp, *up, static_cast<uint16_t>(port - up->base)); },
        [cp, up](uint16_t port, uint8_t v) { uart_write(*cp, *up, static_cast<uint16_t>(port - up->base), v); });
  }
  return sp;
}
