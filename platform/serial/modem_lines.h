// SPDX-License-Identifier: GPL-3.0-or-later
// What a serial port's modem lines are wired to: the simulated interface, or
// a host serial device through its modem-line ioctls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/io/bit_field.h"

// The modem-control register (base + 4), as the port keeps it; bits 5-7 read 0.
struct ModemControl {
  using Dtr = BitField<0, 1>;      // data terminal ready: COM4's is the key line
  using Rts = BitField<1, 1>;      // request to send: PTT, where it is on
  using Outputs = BitField<0, 2>;  // DTR and RTS, the two the far side can see
  using Kept = BitField<0, 5>;     // with OUT1, OUT2 and loop-back, kept but not wired
};

// The modem-status register (base + 6): the line levels in the high nibble,
// and in the low one the 16550's delta flags, set by a change since the last
// read (RI's only by its trailing edge, 1 -> 0).
struct ModemStatus {
  using Dcts = BitField<0, 1>;
  using Ddsr = BitField<1, 1>;
  using Teri = BitField<2, 1>;
  using Ddcd = BitField<3, 1>;
  using Cts = BitField<4, 1>;
  using Dsr = BitField<5, 1>;
  using Ri = BitField<6, 1>;
  using Dcd = BitField<7, 1>;  // carrier detect: the receive line
  using Levels = BitField<4, 4>;
};
static_assert(fields_disjoint<ModemStatus::Dcts, ModemStatus::Ddsr, ModemStatus::Teri, ModemStatus::Ddcd,
                              ModemStatus::Cts, ModemStatus::Dsr, ModemStatus::Ri, ModemStatus::Dcd>());

// The bits as masks, for code that tests or builds whole register values.
inline constexpr uint8_t MCR_DTR = ModemControl::Dtr::mask;
inline constexpr uint8_t MCR_RTS = ModemControl::Rts::mask;
inline constexpr uint8_t MSR_CTS = ModemStatus::Cts::mask;
inline constexpr uint8_t MSR_DSR = ModemStatus::Dsr::mask;
inline constexpr uint8_t MSR_RI = ModemStatus::Ri::mask;
inline constexpr uint8_t MSR_DCD = ModemStatus::Dcd::mask;
inline constexpr uint8_t MSR_DCTS = ModemStatus::Dcts::mask;
inline constexpr uint8_t MSR_DDSR = ModemStatus::Ddsr::mask;
inline constexpr uint8_t MSR_TERI = ModemStatus::Teri::mask;
inline constexpr uint8_t MSR_DDCD = ModemStatus::Ddcd::mask;

struct ModemLines {
  virtual ~ModemLines() = default;
  // The modem-control outputs (DTR in bit 0, RTS in bit 1) changed, at
  // interface time at_ns.
  virtual void set_outputs(uint8_t mcr_bits, int64_t at_ns) = 0;
  // CTS, DSR, RI and DCD in bits 4-7 at interface time at_ns; a read here is a
  // sample of the lines.
  virtual uint8_t inputs(int64_t at_ns) = 0;
  // Input lines (bits 4-7) that changed at least once in (from_ns, to_ns], even
  // if they are back where they were: a pulse between two reads still sets its
  // delta flag. Lines that cannot tell report nothing here.
  virtual uint8_t toggled_between(int64_t /*from_ns*/, int64_t /*to_ns*/) { return 0; }
  // The input levels when the UART comes out of reset (not a sample).
  virtual uint8_t reset_inputs() const { return 0; }
  // For the recording: the carrier-detect changes in (from_ns, to_ns], oldest
  // first, each at its own time with the level it went to. Lines that cannot
  // list them hand nothing, and the recording follows what the reads saw.
  using CarrierChangeFn = std::function<void(int64_t at_ns, bool level)>;
  virtual void carrier_changes(int64_t /*from_ns*/, int64_t /*to_ns*/, const CarrierChangeFn& /*change*/) {}
  // PTT on RTS, apart from the port's own outputs (from any thread). From the
  // first call on, RTS follows only this, and DTR is held down while PTT is
  // down or was dropped by the line latch since it went up. True: RTS is up
  // as asked (false when the latch holds the lines).
  virtual bool set_ptt(bool /*up*/) { return true; }
  // When the lines were found gone (a device pulled out), in interface time;
  // nothing while they are there. From any thread.
  virtual std::optional<int64_t> lost_at_ns() const { return std::nullopt; }
};
