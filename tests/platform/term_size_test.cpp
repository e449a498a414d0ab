// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's size, held once: read at start, read again only after a
// change is noted, and kept when the terminal cannot tell.
#include "platform/term/terminal_size.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <tuple>

#include "tests/support/table.h"

namespace {

struct Pty {
  int master = -1, slave = -1;
  Pty(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    openpty(&master, &slave, nullptr, nullptr, &ws);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void resize(int rows, int cols) const {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master, TIOCSWINSZ, &ws);
  }
};

std::tuple<int, int> of(TermSize s) { return {s.rows, s.cols}; }

TEST(TerminalSize, ReadAtStartAndEightyByTwentyFiveWhenTheTerminalCannotTell) {
  Pty sized(30, 100), unsized(0, 0);
  ASSERT_GE(sized.slave, 0);
  ASSERT_GE(unsized.slave, 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(of(TerminalSize(sized.slave).get()), std::make_tuple(30, 100));
  EXPECT_EQ(of(TerminalSize(unsized.slave).get()), std::make_tuple(25, 80));
  EXPECT_EQ(of(TerminalSize(p[1]).get()), std::make_tuple(25, 80));
  close(p[0]);
  close(p[1]);
}

TEST(TerminalSize, ReadAgainOnlyAfterAChangeIsNoted) {
  Pty pty(30, 100);
  ASSERT_GE(pty.slave, 0);
  TerminalSize size(pty.slave);
  // Each row, in order: the terminal resized to rows x cols (0 x 0: a
  // terminal that cannot tell; -1: left as it is), the change noted that many
  // times, then what take_change says and the size after it.
  expect_table<std::tuple<int, int, int>, std::tuple<bool, int, int>>(
      {
          {{-1, -1, 0}, {true, 30, 100}},    // the first call: nothing drawn for it yet
          {{-1, -1, 0}, {false, 30, 100}},   // taken: nothing new
          {{40, 120, 0}, {false, 30, 100}},  // resized but not noted: not read
          {{-1, -1, 1}, {true, 40, 120}},    // noted: read
          {{0, 0, 1}, {true, 40, 120}},      // cannot tell: the size it had
          {{24, 80, 2}, {true, 24, 80}},     // noted twice: one change
          {{-1, -1, 0}, {false, 24, 80}},
      },
      [&](int rows, int cols, int notes) {
        if (rows >= 0) pty.resize(rows, cols);
        for (int i = 0; i < notes; ++i) size.note_change();
        const bool changed = size.take_change();
        const TermSize now = size.get();
        return std::make_tuple(changed, now.rows, now.cols);
      });
}

}  // namespace
