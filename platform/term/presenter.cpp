// SPDX-License-Identifier: GPL-3.0-or-later
// The presenter: the displayed page handed to the screen writer, rate-limited.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/file/host_file.h"
#include "platform/process/monotonic.h"
#include "platform/term/presenter.h"
#include "platform/term/screen_writer.h"
#include "platform/term/terminal_state.h"
#include "platform/video/display_view.h"

bool terminal_write(Terminal& t, const std::string& bytes, int64_t timeout_ns) {
  const int fd = t.screen.fd();
  const int64_t until = monotonic_ns() + timeout_ns;
  const bool written = write_all(fd, bytes.data(), bytes.size(), [&] {
    const int64_t left = until - monotonic_ns();
    if (left <= 0) return false;  // not reading: given up, the terminal may still come back
    pollfd pf{fd, POLLOUT, 0};
    poll(&pf, 1, static_cast<int>(left / 1'000'000 + 1));
    return true;
  });
  if (!written && errno != EAGAIN) t.lost = true;
  return written;
}

void terminal_present(Terminal& t, bool force) {
  if (t.lost || !t.host.video) return;
  const int64_t now = monotonic_ns();
  if (!force && now - t.last_present_ns < kPresentIntervalNs) return;
  t.last_present_ns = now;
  t.screen.submit(display_view(*t.host.video));
}
