// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/screen_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/process/emergency.h"
#include "platform/process/realtime.h"
#include "platform/process/wake_pipe.h"

namespace {

constexpr int kStalledRetryMs = 10;

// The screen is no business of the realtime thread: this one never competes with it.
void become_ordinary_thread() {
  leave_realtime();
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);  // the program's signals go to its timing thread
}

}  // namespace

ScreenWriter::ScreenWriter(int out_fd, const WriterState& initial, TerminalSize& size, void (*on_lost)())
    : out_(out_fd), on_lost_(on_lost), state_(initial), size_(size) {
  const int flags = fcntl(fd(), F_GETFL);
  blocking_ = flags < 0 || !(flags & O_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

ScreenWriter::~ScreenWriter() { stop(); }

void ScreenWriter::submit(const DisplayView& view) {
  {
    std::lock_guard lock(mu_);
    const size_t bytes = view.cells ? static_cast<size_t>(view.rows) * view.cols * 2 : 0;
    next_.cells.assign(view.cells, view.cells + bytes);
    next_.view = view;
    ++submitted_;
  }
  wake_.poke();
}

bool ScreenWriter::flush(int64_t timeout_ns) {
  std::unique_lock lock(mu_);
  const uint64_t want = submitted_;
  written_cv_.wait_for(lock, std::chrono::nanoseconds(timeout_ns), [&] { return written_ >= want || lost_ || stop_; });
  return written_ >= want && !lost_;
}

void ScreenWriter::stop() {
  {
    std::lock_guard lock(mu_);
    if (stop_ && !thread_.joinable()) return;
    stop_ = true;
  }
  wake_.poke();
  if (thread_.joinable()) thread_.join();
}

bool ScreenWriter::lost() const {
  std::lock_guard lock(mu_);
  return lost_;
}

void ScreenWriter::run() {
  become_ordinary_thread();
  std::string out;
  size_t sent = 0;
  uint64_t out_seq = 0;  // the page whose bytes are in `out`
  for (;;) {
    if (sent == out.size()) {
      out.clear();
      sent = 0;
      {
        std::lock_guard lock(mu_);
        if (out_seq > written_) {
          written_ = out_seq;
          written_cv_.notify_all();
        }
        if (stop_) return;
        if (taken_ < submitted_) {
          std::swap(current_, next_);
          current_.view.cells = current_.cells.empty() ? nullptr : current_.cells.data();
          taken_ = submitted_;
          have_page_ = true;
          out_seq = taken_;
        }
      }
      // After a resize (or a stop and continue) the page is drawn whole again, new or not.
      if (size_.take_change()) writer_invalidate(state_);
      if (have_page_) {
        const TermSize size = size_.get();
        out = writer_frame(state_, current_.view, size.rows, size.cols);
        const ExitCursor exit = writer_exit_cursor(state_, size.rows);
        emergency_set_exit_cursor(exit.row, exit.line_end);
      }
      if (out.empty()) {  // nothing changed: this page is on the terminal already
        {
          std::lock_guard lock(mu_);
          if (out_seq > written_) {
            written_ = out_seq;
            written_cv_.notify_all();
          }
          if (stop_ || taken_ < submitted_) continue;
        }
        // Nothing to write, but a terminal that closes is seen at once (a
        // terminal apart from the input's has no reader to notice it).
        if (!wait_for_news(-1)) return lose();
        continue;
      }
    }
    pollfd fds[2] = {{wake_.read_fd(), POLLIN, 0}, {fd(), POLLOUT, 0}};
    poll(fds, 2, -1);
    if (fds[0].revents) wake_.drain();
    {
      std::lock_guard lock(mu_);
      if (stop_) return;
    }
    if (!fds[1].revents) continue;
    // A blocking descriptor (the terminal could not be opened anew) gets
    // small writes, each of which fits the room that made it writable.
    const size_t chunk = blocking_ ? std::min<size_t>(out.size() - sent, 128) : out.size() - sent;
    const ssize_t w = write(fd(), out.data() + sent, chunk);
    if (w > 0) {
      sent += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      // A stopped terminal (XOFF) still polls writable: look again a little
      // later, or at once when there is news, never in a busy loop.
      if (!wait_for_news(kStalledRetryMs)) return lose();
      continue;
    }
    return lose();
  }
}

bool ScreenWriter::wait_for_news(int timeout_ms) {
  // No events asked of the terminal: poll reports its hang-up or error all the same.
  pollfd fds[2] = {{wake_.read_fd(), POLLIN, 0}, {fd(), 0, 0}};
  poll(fds, 2, timeout_ms);
  if (fds[0].revents) wake_.drain();
  return (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void ScreenWriter::lose() {
  {
    std::lock_guard lock(mu_);
    lost_ = true;
    written_cv_.notify_all();
  }
  if (on_lost_) on_lost_();
}
