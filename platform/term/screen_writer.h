// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's output, off the thread that times the key line.
//
// The timing thread hands over a copy of the displayed page (a few KB) and
// never waits for the terminal. A thread of its own turns the newest copy into
// bytes against its shadow of the terminal (platform/term/writer.h) and writes
// them on a descriptor of its own in non-blocking mode. A terminal that stops
// reading holds up only this thread; copies handed over meanwhile replace one
// another, so when it drains it gets the newest page, never a backlog.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/host_file.h"
#include "platform/process/wake_pipe.h"
#include "platform/term/terminal_size.h"
#include "platform/term/writer.h"
#include "platform/video/display_view.h"

class ScreenWriter {
 public:
  // out_fd: the descriptor written (owned: closed at the end, and when the
  // writer cannot start, which throws: a pipe or a thread not given). initial: the
  // writer's state to start from (its encoding). size: the terminal's, read
  // again after each change it notes, before the next page is drawn; it
  // outlives the writer. on_lost runs on the writer's thread when a write
  // fails for good (the terminal is gone).
  ScreenWriter(int out_fd, const WriterState& initial, TerminalSize& size, void (*on_lost)());
  ~ScreenWriter();  // stops at once, whatever is unwritten
  ScreenWriter(const ScreenWriter&) = delete;
  ScreenWriter& operator=(const ScreenWriter&) = delete;

  // Copies the page and wakes the writer. Never waits on the terminal.
  void submit(const DisplayView& view);
  // Waits until every page submitted so far is on the terminal, for at most
  // timeout_ns. False on timeout or when the terminal is lost.
  bool flush(int64_t timeout_ns);
  // Ends the thread (what is not written yet stays unwritten). After it, the
  // writer's state below may be read by the caller.
  void stop();

  bool lost() const;
  int fd() const { return out_.get(); }
  // The descriptor that wakes the writer (SIGWINCH, resume: write a byte).
  int wake_fd() const { return wake_.write_fd(); }
  const WriterState& state() const { return state_; }

 private:
  struct Page {
    std::vector<uint8_t> cells;
    DisplayView view;
  };
  void run();
  // Waits up to timeout_ms (-1: without end) for a wake-up; false when the
  // terminal hung up or failed meanwhile.
  bool wait_for_news(int timeout_ms);
  // The terminal is gone: said once, on the writer's thread.
  void lose();

  UniqueFd out_;
  bool blocking_ = false;
  WakePipe wake_;
  void (*on_lost_)() = nullptr;

  mutable std::mutex mu_;
  std::condition_variable written_cv_;
  Page next_;               // the newest page handed over
  uint64_t submitted_ = 0;  // pages handed over
  uint64_t taken_ = 0;      // of them, the newest the writer has taken
  uint64_t written_ = 0;    // of them, the newest whose bytes are all out
  bool stop_ = false;
  bool lost_ = false;

  // The writer thread's own (and the caller's after stop).
  WriterState state_;
  Page current_;
  bool have_page_ = false;
  TerminalSize& size_;
  std::thread thread_;
};
