// SPDX-License-Identifier: GPL-3.0-or-later
// The screen writer on a real pseudo-terminal: pages handed over while the
// terminal takes no output (XOFF on its side) replace one another, and when
// it drains it gets the newest, never every page since.
#include "platform/term/screen_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

struct Pty {
  int master = -1, slave = -1;
  Pty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    openpty(&master, &slave, nullptr, nullptr, &ws);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // The writer's own descriptor on the terminal, non-blocking, as the program opens it.
  int writer_fd() const { return open(ttyname(slave), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }
  std::string drain() {
    std::string out;
    char buf[65536];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) return out;
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  }
};

// An 80x25 page whose top row is all `fill`.
struct Page {
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2, 0);
  DisplayView view;
  explicit Page(char fill) {
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
    for (size_t c = 0; c < 80; ++c) cells[c * 2] = static_cast<uint8_t>(fill);
    view.cells = cells.data();
  }
};

bool shows_row_of(const std::string& out, char fill) { return out.find(std::string(80, fill)) != std::string::npos; }

TEST(ScreenWriter, AStalledTerminalGetsTheNewestPageWhenItDrainsNeverABacklog) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  TerminalSize size(pty.slave);
  ScreenWriter writer(pty.writer_fd(), WriterState{}, size, nullptr);
  Page first('A');
  writer.submit(first.view);
  ASSERT_TRUE(writer.flush(2 * kSecondNs));
  ASSERT_TRUE(shows_row_of(pty.drain(), 'A'));

  ASSERT_EQ(tcflow(pty.slave, TCOOFF), 0);
  for (char fill = 'B'; fill <= 'T'; ++fill) {
    Page p(fill);
    writer.submit(p.view);  // returns at once: the page is copied
  }
  EXPECT_FALSE(writer.flush(kSecondNs / 10)) << "written through a stopped terminal";
  ASSERT_EQ(tcflow(pty.slave, TCOON), 0);
  ASSERT_TRUE(writer.flush(2 * kSecondNs));
  const std::string out = pty.drain();
  EXPECT_TRUE(shows_row_of(out, 'T')) << "not the newest page";
  // At most the page the writer had taken when the terminal stopped comes before it.
  int between = 0;
  for (char fill = 'B'; fill < 'T'; ++fill) between += shows_row_of(out, fill) ? 1 : 0;
  EXPECT_LE(between, 1) << "a backlog of pages";
}

TEST(ScreenWriter, StopsAtOnceWhileTheTerminalTakesNothing) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  ASSERT_EQ(tcflow(pty.slave, TCOOFF), 0);
  {
    TerminalSize size(pty.slave);
    ScreenWriter writer(pty.writer_fd(), WriterState{}, size, nullptr);
    Page p('Q');
    writer.submit(p.view);
    EXPECT_FALSE(writer.flush(kSecondNs / 10));
  }  // the destructor does not wait for the terminal
  ASSERT_EQ(tcflow(pty.slave, TCOON), 0);
  EXPECT_FALSE(shows_row_of(pty.drain(), 'Q'));
}

std::atomic<int> g_lost{0};
void note_lost() { g_lost.fetch_add(1); }

// The terminal closes while the writer has nothing to write (its page is
// out, or the output is stopped): it is lost at once, not at the next page,
// where no reader of the same terminal would notice (input from elsewhere).
TEST(ScreenWriter, ATerminalThatClosesIsLostWithNothingWritten) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "output stopped" : "page written");
    g_lost = 0;
    Pty pty;
    ASSERT_GE(pty.master, 0);
    TerminalSize size(pty.slave);
    ScreenWriter writer(pty.writer_fd(), WriterState{}, size, note_lost);
    Page p('Q');
    if (stopped) {
      ASSERT_EQ(tcflow(pty.slave, TCOOFF), 0);
    }
    writer.submit(p.view);
    if (!stopped) {
      ASSERT_TRUE(writer.flush(kSecondNs));
      pty.drain();
    }
    close(pty.master);
    pty.master = -1;
    // Many times what it takes: only a writer that never looks fails this.
    for (int waited_ms = 0; g_lost.load() == 0 && waited_ms < 10'000; ++waited_ms) usleep(1000);
    EXPECT_EQ(g_lost.load(), 1);
    EXPECT_TRUE(writer.lost());
  }
}

}  // namespace
