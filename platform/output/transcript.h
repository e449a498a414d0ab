// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript: what is received and what is sent, as lines of text each
// stamped with the UTC time of its first character and marked RX or TX,
// appended to a file through an output writer of its own, so a file that
// stops taking writes holds up nothing.
//
//   2027-01-01T15:55:03Z RX CQ CQ DE QX1A QX1A K
//   2027-01-01T15:55:09Z TX QX1A DE QX2B
//
// A line ends when the other side starts one, at a line end in the text
// sent, and before a word that would take it past kLineChars; the line under
// way is written when the file is closed, and on a death by signal too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/output/output_writer.h"

enum class TranscriptSide : uint8_t { rx, tx };

struct TranscriptLine {
  TranscriptSide side;
  int64_t utc_s;  // seconds since 1970 of its first character
  std::string text;
  bool operator==(const TranscriptLine&) const = default;
};

// "2027-01-01T15:55:03Z RX text\n".
std::string transcript_line_text(const TranscriptLine& line);

// Characters in, whole lines out (a value class: the writer's thread keeps
// one). Printable ASCII is kept, a CR or LF ends the line, other bytes are
// dropped; blanks at a line's start are dropped.
class TranscriptLines {
 public:
  static constexpr size_t kLineChars = 72;
  // c of side at utc_s. Gives the line it ended, if it ended one.
  std::optional<TranscriptLine> put(TranscriptSide side, uint8_t c, int64_t utc_s);
  // The line under way, if it holds anything (it is then done).
  std::optional<TranscriptLine> end();

 private:
  std::optional<TranscriptLine> line_;
};

// Opens path for appending without waiting (a FIFO with no reader is refused,
// with the reason). The writer's records are characters (transcript_push);
// on a death by signal the writer still gets the line under way.
std::optional<std::string> transcript_open(const std::string& path, std::unique_ptr<OutputWriter>& out);
// Hands one character over at interface time at_ns: never waits (the writer's push).
void transcript_push(OutputWriter& out, int64_t at_ns, TranscriptSide side, uint8_t c, int64_t utc_s);
