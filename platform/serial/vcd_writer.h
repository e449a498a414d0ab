// SPDX-License-Identifier: GPL-3.0-or-later
// The recording: a VCD file of the key line and the receive line, written
// change by change with write(2), so nothing is lost however the program ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

inline constexpr char VCD_KEY_ID = '!';
inline constexpr char VCD_RX_ID = '"';

struct VcdRecorder {
  VcdRecorder() = default;
  VcdRecorder(const VcdRecorder&) = delete;
  VcdRecorder& operator=(const VcdRecorder&) = delete;
  ~VcdRecorder();

  int fd = -1;
  int64_t last_us = 0;  // time of the last "#" line; changes never go before it
  bool failed = false;  // a write failed (disk full, size limit): the rest is dropped
  int error = 0;        // errno of that write
  int64_t failed_at_ns = 0;
  uint64_t bytes = 0;  // the file's length up to its last whole change
};

// Creates (or truncates) path and writes the header, with both wires 0 at #0.
// Gives the reason on failure.
std::optional<std::string> vcd_create(VcdRecorder& rec, const std::string& path);
// One change at interface time at_ns (written no earlier than the last one).
// A write that fails or comes up short cuts the file back to its last whole
// change and ends the recording (failed set).
void vcd_write_change(VcdRecorder& rec, int64_t at_ns, char id, bool level);
// Writes the final time and closes the file.
void vcd_finish(VcdRecorder& rec, int64_t at_ns);

// Async-signal-safe, shared by the normal path and the emergency one (which
// writes it with write_all of platform/file/host_file.h).
// Formats "#<us>\n" (when us is after last_us) and "<level><id>\n" into buf
// (at least 32 bytes) and gives the length.
size_t vcd_format_change(char* buf, int64_t us, int64_t last_us, char id, bool level);
