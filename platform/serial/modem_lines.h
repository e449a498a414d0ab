// SPDX-License-Identifier: GPL-3.0-or-later
// What a serial port's modem lines are wired to: the simulated interface, or
// a host serial device through its modem-line ioctls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// Modem-control register bits the far side can see.
inline constexpr uint8_t MCR_DTR = 0x01;
inline constexpr uint8_t MCR_RTS = 0x02;
// Modem-status register bits: the line levels ...
inline constexpr uint8_t MSR_CTS = 0x10;
inline constexpr uint8_t MSR_DSR = 0x20;
inline constexpr uint8_t MSR_RI = 0x40;
inline constexpr uint8_t MSR_DCD = 0x80;
// ... and the 16550's delta flags, set by a change since the last read.
inline constexpr uint8_t MSR_DCTS = 0x01;
inline constexpr uint8_t MSR_DDSR = 0x02;
inline constexpr uint8_t MSR_TERI = 0x04;  // trailing edge of RI (1 -> 0)
inline constexpr uint8_t MSR_DDCD = 0x08;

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
