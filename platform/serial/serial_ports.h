// SPDX-License-Identifier: GPL-3.0-or-later
// The four serial ports' modem registers and what each is wired to.
//
// Each UART decodes 8 ports from its base; only two registers matter: modem
// control (base + 4, ModemControl, read back as written in bits 0-4) and modem
// status (base + 6, ModemStatus: the lines as they are and which changed since
// the last read, the changes cleared by the read). The others read as an idle
// 16550 with nothing to send or receive and ignore writes. A port wired to
// nothing is absent from the bus: its ports read 0xFF.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/io/bit_field.h"
#include "platform/io/port_bus.h"
#include "platform/serial/modem_lines.h"
#include "platform/settings.h"

class Clock;
class Ptt;
struct SimInterface;

inline constexpr std::array<uint16_t, 4> COM_BASES = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr uint16_t UART_IIR = 2;
inline constexpr uint16_t UART_LSR = 5;
inline constexpr uint16_t UART_MCR = 4;
inline constexpr uint16_t UART_MSR = 6;

// What an idle UART shows in its interrupt identification and line status.
struct InterruptId {
  using NonePending = BitField<0, 1>;
};
struct LineStatus {
  using TransmitHoldingEmpty = BitField<5, 1>;
  using TransmitterEmpty = BitField<6, 1>;
};
// The simulated interface's key line is DTR of this port (COM4).
inline constexpr uint16_t SIM_KEY_BASE = 0x2E8;

struct Uart {
  uint16_t base = 0;
  uint8_t mcr = 0;
  uint8_t msr_levels = 0;              // line levels at the last MSR read (or at reset)
  uint8_t msr_deltas = 0;              // delta flags not yet read
  int64_t msr_read_ns = -1;            // when the MSR was last read
  std::unique_ptr<ModemLines> lines;   // null: absent
  SimInterface* recording = nullptr;   // its recording's receive wire follows this port when it is read
  PortBus::Registration registration;  // last: goes first, before what it calls
};

struct SerialPorts {
  SerialPorts() = default;
  SerialPorts(const SerialPorts&) = delete;
  SerialPorts& operator=(const SerialPorts&) = delete;
  // Every output line dropped (the key up, and recorded), the recording closed.
  ~SerialPorts();

  const Clock* clock = nullptr;
  std::unique_ptr<SimInterface> sim;  // first: outlives the ports wired to it
  std::array<Uart, 4> com{};
  std::unique_ptr<Ptt> ptt;  // last: goes before the key port's lines it drives (null: PTT off)
};

uint8_t uart_read(const Clock& clock, Uart& u, uint16_t reg);
void uart_write(Clock& clock, Uart& u, uint16_t reg, uint8_t value);

// Builds the four ports on the bus, each wired as com says: to sim (which the
// ports own from then on), to a host device, or to nothing; with ptt.rts,
// PTT on the key port's RTS. Throws SettingsError naming the variable when a
// device cannot be used.
std::unique_ptr<SerialPorts> make_serial_ports(Clock& clock, PortBus& ports, const std::array<ComSetting, 4>& com,
                                               std::unique_ptr<SimInterface> sim, const PttSetting& ptt = {});
