// SPDX-License-Identifier: GPL-3.0-or-later
// An output file (the recording, the sound file, a transcript), written off
// the thread that times the key line.
//
// The timing thread hands each record over through a bounded queue
// (platform/output/record_ring.h) and never waits, takes a lock or allocates.
// A thread of its own turns records into the file's bytes (the file's
// format) and writes them on a non-blocking descriptor. A file that stops
// taking writes (a FIFO whose reader stopped reading, a stalled mount, a
// terminal whose output is stopped) holds up only that thread; when its
// queue fills meanwhile, or a write fails (disk full, size limit, reader
// gone), the file is given up: it keeps what it had taken, the records after
// are dropped, and one line after exit names the setting, the file and the
// interface time the file stopped at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/process/line_guard.h"

// Where a format's bytes go, on the writer's thread: buffered, written when
// the buffer is full and whenever the queue is drained.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Appends bytes. False once the file is given up (nothing more goes in).
  virtual bool write(std::span<const uint8_t> bytes) = 0;
  // Writes what is buffered. False once the file is given up.
  virtual bool flush() = 0;
  // Bytes in the file so far (after a flush: everything written).
  virtual uint64_t file_bytes() const = 0;
  virtual int fd() const = 0;
  // A regular file: it can be patched in place (pwrite).
  virtual bool seekable() const = 0;
};

// What the file's bytes are: each record written as the format says, on
// the writer's thread (a seam: the recording, the sound file, a transcript).
struct OutputFormat {
  virtual ~OutputFormat() = default;
  // The bytes of one record. False: the sink gave up.
  virtual bool write_record(int64_t at_ns, std::span<const uint8_t> body, OutputSink& sink) = 0;
  // The file is complete or given up (after its last flush): patch a header.
  virtual void finish(OutputSink&) {}
  // Where a file cut short by an error ends: by default the end of the last
  // record wholly in it (a format of smaller whole units may keep more).
  virtual uint64_t cut_back_to(uint64_t /*file_bytes*/, uint64_t last_whole_record_end) const {
    return last_whole_record_end;
  }
  // The interface time the file's contents reach when it holds file_bytes
  // (the note after exit); by default the time of the first record not
  // wholly in it.
  virtual int64_t reached_ns(uint64_t /*file_bytes*/, int64_t first_missing_at_ns) const { return first_missing_at_ns; }
};

struct OutputWriterOptions {
  std::string setting;  // "WAVEQUIVER_RECORD": named with the path in the note
  std::string path;
  std::string holds;  // "the changes": the note says the file holds them up to then
  std::string noun = "the recording";  // what the note says stopped
  size_t queue_bytes = 1 << 16;
  // The virtual clock times nothing in real time: a full queue waits up to
  // kFullWaitNs for room before the file is given up.
  bool wait_when_full = false;
  std::unique_ptr<OutputFormat> format;  // null: each record's body is the file's bytes
  // A death by signal finishes the file with what is queued (a file whose
  // last record only its owner can make, the recording, finishes it from its
  // own hook).
  bool finish_on_fatal_signal = false;
};

class OutputWriter {
 public:
  // Takes fd (made non-blocking, closed at the end); file_bytes: what the
  // file already holds (a header written at open).
  OutputWriter(int fd, uint64_t file_bytes, OutputWriterOptions options);
  ~OutputWriter();  // close()
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Timing thread: hands a record over. Never waits (on the virtual clock,
  // see wait_when_full). False when the file is given up, or the queue was
  // full and gives it up now.
  bool push(int64_t at_ns, std::span<const uint8_t> body);
  // Waits up to timeout_ns until every record pushed so far is in the file.
  // False on timeout or once the file is given up.
  bool flush(int64_t timeout_ns);
  // Writes what is queued and finishes the file, for at most kCloseWaitNs;
  // a file that does not take it in that time is given up. Adds the note
  // after exit when the file was given up. Idempotent.
  void close();
  bool given_up() const;

  // Async-signal-safe, for a death by signal: the last record (at most
  // kEmergencyRecordBytes) goes in after everything queued, the file is
  // finished, and the handler waits for that at most kEmergencyWaitNs. At
  // most once; records pushed afterwards are dropped.
  void emergency_finish(int64_t at_ns, std::span<const uint8_t> body);

  static constexpr int64_t kCloseWaitNs = 500'000'000;
  static constexpr int64_t kEmergencyWaitNs = 250'000'000;
  static constexpr int64_t kFullWaitNs = 1'000'000'000;
  static constexpr size_t kEmergencyRecordBytes = 64;

  struct Shared;  // the writer thread's and the emergency path's view

 private:
  std::shared_ptr<Shared> shared_;
  bool closed_ = false;
  // Until the close: the file finished on a death by signal, and its note told then.
  LineGuard::Registration finish_guard_;
  LineGuard::Registration note_guard_;
};
