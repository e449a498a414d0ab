// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/terminal_size.h"

#include <sys/ioctl.h>

namespace {

// Rows take the high 16 bits, so 25 x 80 is 0x00190050; one atomic word keeps the pair together.
uint32_t pack(TermSize s) { return static_cast<uint32_t>(s.rows) << 16 | static_cast<uint32_t>(s.cols); }

}  // namespace

TerminalSize::TerminalSize(int fd) : fd_(fd), packed_(pack(TermSize{})) { read(); }

void TerminalSize::note_change() { changed_.store(true); }

bool TerminalSize::take_change() {
  // Clears the flag before reading, so a change noted during the read brings another read at the
  // next call.
  if (!changed_.exchange(false)) return false;
  read();
  return true;
}

TermSize TerminalSize::get() const {
  const uint32_t p = packed_.load();
  return TermSize{static_cast<int>(p >> 16), static_cast<int>(p & 0xFFFF)};
}

void TerminalSize::read() {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) packed_.store(pack({ws.ws_row, ws.ws_col}));
}
