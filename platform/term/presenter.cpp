// The presenter: the displayed page onto the host terminal, rate-limited,
// redrawn whole after a resize.
#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

#include "platform/process/emergency.h"
#include "platform/term/presenter.h"
#include "platform/term/terminal.h"
#include "platform/video/display_view.h"

namespace {
std::atomic<bool> g_resized{true};  // true at start: the size has not been read yet
}

void presenter_note_resize() { g_resized.store(true); }

int64_t host_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void terminal_read_size(Terminal& t) {
  winsize ws{};
  // A terminal that cannot tell its size is taken as big enough.
  if (ioctl(t.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    t.rows = ws.ws_row;
    t.cols = ws.ws_col;
  }
}

bool terminal_write(Terminal& t, const std::string& bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    const ssize_t w = write(t.out_fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      t.lost = true;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void terminal_present(Terminal& t, bool force) {
  if (t.lost || !t.host.video) return;
  const bool resized = g_resized.exchange(false);
  if (resized) {
    terminal_read_size(t);
    writer_invalidate(t.writer);
  }
  const int64_t now = host_now_ns();
  if (!force && !resized && now - t.last_present_ns < kPresentIntervalNs) return;
  t.last_present_ns = now;
  const std::string out = writer_frame(t.writer, display_view(*t.host.video), t.rows, t.cols);
  emergency_set_exit_row(writer_exit_row(t.writer), t.rows);
  if (!out.empty()) terminal_write(t, out);
}
