// SPDX-License-Identifier: GPL-3.0-or-later
// The recording: a VCD file of the interface's lines, one 1-bit wire each,
// written change by change through an output writer of its own
// (platform/output/output_writer.h), so nothing the file does can hold up the
// line it records, and what was handed over reaches the file however the
// program ends but by SIGKILL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/output/output_writer.h"

// The recorded wires, in the header's order; each starts at 0. A new line
// gets a row here and an identifier of its own (a printable character other
// than '#', which starts a time).
struct VcdWireName {
  char id;
  const char* name;
};
inline constexpr char VCD_KEY_ID = '!';
inline constexpr char VCD_RX_ID = '"';
inline constexpr std::array<VcdWireName, 2> VCD_WIRES = {{{VCD_KEY_ID, "key"}, {VCD_RX_ID, "rx"}}};
// PTT (WAVEQUIVER_PTT=rts): the key port's RTS, after the others, in recordings made with PTT only.
inline constexpr char VCD_PTT_ID = '%';
inline constexpr VcdWireName VCD_PTT_WIRE = {VCD_PTT_ID, "ptt"};

struct VcdRecorder {
  std::unique_ptr<OutputWriter> out;
  int64_t last_us = 0;  // time of the last "#" line handed over; changes never go before it
};

// Creates (or truncates) path without waiting on it and writes the header at
// once, with every wire 0 at #0; later changes go through the writer
// (wait_when_full: the virtual clock's, see OutputWriterOptions). Gives the
// reason on failure (a FIFO with no reader, a file that would block).
// ptt_wire: the header also declares VCD_PTT_WIRE.
std::optional<std::string> vcd_create(VcdRecorder& rec, const std::string& path, bool wait_when_full,
                                      bool ptt_wire = false);
// One change at interface time at_ns (written no earlier than the last one).
void vcd_write_change(VcdRecorder& rec, int64_t at_ns, char id, bool level);
// The final time, then the file is closed (within the writer's bound).
void vcd_finish(VcdRecorder& rec, int64_t at_ns);

// Async-signal-safe, shared by the normal path and the emergency one.
// Formats "#<us>\n" (when us is after last_us) and "<level><id>\n" into buf
// (at least 32 bytes) and gives the length.
size_t vcd_format_change(char* buf, int64_t us, int64_t last_us, char id, bool level);
// Formats "#<us>\n" into buf (at least 24 bytes) when us is after last_us;
// gives the length (0 when it is not).
size_t vcd_format_time(char* buf, int64_t us, int64_t last_us);
