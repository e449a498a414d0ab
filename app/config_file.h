// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration file "wavequiv.cfg" in the current directory: decimal
// integers separated by white space, the last one read being the delay count.
// The calibration writes it anew with exactly one integer and no line end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/clock/pass_length.h"

inline constexpr const char* CONFIG_FILE_NAME = "wavequiv.cfg";

// The reader: the formatted read "%d" applied again and again, as bytes arrive.
// Each read skips white space, takes an optional sign and then decimal digits;
// the integer's low 16 bits, read as signed, replace delay_count (so a number
// of any length never overflows). A read that finds no digits stops the reading
// for good: the values read before it stand and everything after is ignored.
struct ConfigReader {
  int16_t delay_count = BUILT_IN_DELAY_COUNT;
  enum class State : uint8_t { between, sign, digits, stopped };
  State state = State::between;
  bool negative = false;
  uint16_t magnitude = 0;  // the digits so far, modulo 65536
};

// Pre: reader was not finished. Bytes may arrive in pieces of any size.
void config_reader_feed(ConfigReader& reader, std::span<const uint8_t> bytes);
// The end of the file: a number still being read is taken.
void config_reader_finish(ConfigReader& reader);

// The delay count that the bytes of a whole file give, starting from start_value.
int16_t config_read_delay(std::span<const uint8_t> bytes, int16_t start_value);

// Reads CONFIG_FILE_NAME from the current directory. nullopt when it cannot be
// opened for reading (missing, unreadable, a directory or anything but a
// regular file); otherwise the delay count it gives, starting from start_value.
std::optional<int16_t> config_file_load(int16_t start_value);

// The decimal text of the value: digits, with a minus sign only when negative.
// Returns the number of characters put in out (at most 6).
size_t config_format_delay(int16_t value, char (&out)[8]);

// Writes the value as the file's whole contents, doing to the file what
// opening it for writing would (creating or emptying it, through any symbolic
// link, keeping its owner and permission bits), but crash-safe: the new
// contents go to a temporary file beside the file, flushed to disk, then
// renamed over it, so a crash leaves the old contents or the new, never a
// part. Writes in place instead when no replacement can be made or put in
// its place but the file opens for writing, and when the file has more than
// one name: room for the new text is made first, the text written over the
// old, the file cut to its length and flushed, so it is never empty between.
// Returns false, having changed nothing and left nothing behind, when the
// file cannot be opened for writing (a read-only file, a directory, anything
// but a regular file, a loop of links) or the new text cannot be written out
// in full (a file-size limit, a full disk). The caller reports nothing either way.
bool config_file_save(int16_t value);
