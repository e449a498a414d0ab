// SPDX-License-Identifier: GPL-3.0-or-later
// Transceive mode through the real binary in an 80x25 pseudo-terminal: the
// three windows, the port dialog, a station decoded, typed text keyed (checked
// in the recording, tick for tick), the speed commands, a canned message and
// quit.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

// Cells of a row from first to last column, glyphs joined.
std::string cells(const TermSession& s, int row, int first, int last) {
  std::string text;
  for (int c = first; c <= last; ++c) text += s.cell(row, c).glyph;
  return text;
}

std::string status_line(const std::string& speed) {
  return " Speed = " + speed + std::string(22, ' ') + "Wavequiver" + std::string(22, ' ') + "Version 1.05";
}

TermSession::Options options(std::vector<std::pair<std::string, std::string>> env) {
  TermSession::Options o;
  env.emplace_back("WAVEQUIVER_AUDIO", "none");
  o.env = std::move(env);
  return o;
}

// Starts the program, chooses A and waits for the working screen.
void enter_transceive_mode(TermSession& s) {
  ASSERT_TRUE(s.wait_screen_text("Select A, or X.")) << s.screen_dump();
  s.type("a");
  ASSERT_TRUE(s.wait_text(1, status_line("25"))) << s.screen_dump();
}

// One key-down stretch in the recording, in microseconds.
struct Mark {
  int64_t start_us;
  int64_t length_us;
};

// The key wire's marks in a VCD written with $timescale 1us.
std::vector<Mark> recorded_key_marks(const std::string& path) {
  std::ifstream in(path);
  std::string line, key_id;
  int64_t now = 0, down_at = -1;
  std::vector<Mark> marks;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w;
    words >> w;
    if (w == "$var") {
      std::string type, width, id, name;
      words >> type >> width >> id >> name;
      if (name == "key") key_id = id;
    } else if (!w.empty() && w[0] == '#') {
      now = std::stoll(w.substr(1));
    } else if (!key_id.empty() && w.size() == 1 + key_id.size() && w.substr(1) == key_id) {
      if (w[0] == '1' && down_at < 0) down_at = now;
      if (w[0] == '0' && down_at >= 0) {
        marks.push_back({down_at, now - down_at});
        down_at = -1;
      }
    }
  }
  return marks;
}

TEST(TransceiveE2E, TheWorkingScreenShowsThreeWindowsAndTheStatusLine) {
  TermSession s(options({{"WAVEQUIVER_RX", "idle"}}));
  enter_transceive_mode(s);
  // The windows explode open one after another: wait for the last one's frame.
  ASSERT_TRUE(s.wait_for([](const TermSession& t) {
    return cells(t, 14, 33, 44) == "  Transmit  " && t.cell(24, 79).glyph == "╝" && t.cell(15, 40).bg == 6;
  })) << s.screen_dump();
  struct Frame {
    int row;
    const char* corner;
    int bg;
  };
  for (const Frame& f : {Frame{0, "┌", 1}, Frame{3, "╔", 2}, Frame{14, "╔", 6}}) {
    EXPECT_EQ(s.cell(f.row, 0).glyph, f.corner) << f.row;
    EXPECT_EQ(s.cell(f.row, 0).fg, 15) << f.row;
    EXPECT_EQ(s.cell(f.row, 0).bg, f.bg) << f.row;
    EXPECT_EQ(s.cell(f.row + 1, 40).bg, f.bg) << f.row;  // interior colours
  }
  EXPECT_EQ(s.cell(2, 79).glyph, "┘");
  EXPECT_EQ(s.cell(13, 79).glyph, "╝");
  EXPECT_EQ(s.cell(24, 79).glyph, "╝");
  EXPECT_EQ(cells(s, 1, 1, 77), status_line("25"));
  EXPECT_EQ(s.cell(1, 30).fg, 15);
  EXPECT_EQ(cells(s, 3, 33, 44), "  Receive   ");
  EXPECT_EQ(cells(s, 14, 33, 44), "  Transmit  ");
  s.type("}");
  EXPECT_EQ(s.wait_exit(), 1);
}

TEST(TransceiveE2E, TypedTextSpeedCommandsAndACannedMessageAreKeyedTickForTick) {
  TermSession s(
      options({{"WAVEQUIVER_CLOCK", "virtual"}, {"WAVEQUIVER_RX", "idle"}, {"WAVEQUIVER_RECORD", "rec.vcd"}}));
  enter_transceive_mode(s);

  // The port dialog, opened with '{': red, showing no port yet.
  s.type("{");
  ASSERT_TRUE(s.wait_screen_text("You are currently set up for Com port number 0.")) << s.screen_dump();
  EXPECT_EQ(s.cell(11, 20).bg, 4);
  EXPECT_EQ(cells(s, 13, 13, 63), "  Please specify Com port number 1,2,3, or 4. -->  ");
  s.type("4\r");
  ASSERT_TRUE(s.wait_for([](const TermSession& t) { return t.row_text(11).find("Com port") == std::string::npos; }))
      << s.screen_dump();

  // '{' leaves transmit mode going on: typed text is keyed and echoed.
  s.type("paris");
  ASSERT_TRUE(s.wait_text(15, "PARIS")) << s.screen_dump();

  s.type("+");
  ASSERT_TRUE(s.wait_text(1, status_line("26"))) << s.screen_dump();
  s.type("t");
  ASSERT_TRUE(s.wait_text(15, "PARIST")) << s.screen_dump();

  s.type("]");
  ASSERT_TRUE(s.wait_screen_text("Enter a speed between 5 and 52 words/minute. --> ")) << s.screen_dump();
  EXPECT_EQ(s.cell(12, 20).bg, 1);
  EXPECT_EQ(s.cell(12, 20).fg, 14);
  s.type("33\r");
  ASSERT_TRUE(s.wait_text(1, status_line("33"))) << s.screen_dump();
  s.type("t");
  ASSERT_TRUE(s.wait_text(15, "PARISTT")) << s.screen_dump();

  {
    std::ofstream msg(s.cwd() + "/cq.msg", std::ios::binary);
    msg << "e\xFFnot sent";
  }
  s.type("/");
  ASSERT_TRUE(s.wait_screen_text(" CQ DX ")) << s.screen_dump();
  s.type(" ");  // every item begins with a blank: the space bar chooses " CQ "
  ASSERT_TRUE(s.wait_text(15, "PARISTTE ")) << s.screen_dump();

  s.type("}");
  ASSERT_EQ(s.wait_exit(), 1);
  EXPECT_TRUE(s.wait_screen_text("Thank-you for running Wavequiver!   Version 1.05", 1000)) << s.screen_dump();

  const std::vector<Mark> marks = recorded_key_marks(s.cwd() + "/rec.vcd");
  // PARIS at 25 wpm (dit 48 ms), T at 26 (46), T at 33 (37), E at 33.
  const std::vector<int64_t> lengths_ms = {48, 144, 144, 48, 48, 144, 48, 144, 48, 48, 48, 48, 48, 48, 138, 111, 37};
  ASSERT_EQ(marks.size(), lengths_ms.size());
  for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i].length_us, lengths_ms[i] * 1000) << i;
  // Within PARIS: one dit between elements, a dah between characters.
  const std::vector<int64_t> gaps_ms = {48, 48, 48, 144, 48, 144, 48, 48, 144, 48, 144, 48, 48};
  for (size_t i = 0; i < gaps_ms.size(); ++i) {
    EXPECT_EQ(marks[i + 1].start_us - (marks[i].start_us + marks[i].length_us), gaps_ms[i] * 1000) << i;
  }
}

TEST(TransceiveE2E, ASimulatedStationIsDecodedInTheReceiveWindow) {
  TermSession s(options({{"WAVEQUIVER_RX", "text:25:CQ DE TEST"}}));
  enter_transceive_mode(s);
  s.type("{");
  ASSERT_TRUE(s.wait_screen_text("Com port number 0.")) << s.screen_dump();
  s.type("1\r[");
  const auto received = [](const TermSession& t) {
    std::string text;
    for (int r = 4; r <= 12; ++r) text += cells(t, r, 1, 78);
    return text;
  };
  ASSERT_TRUE(
      s.wait_for([&](const TermSession& t) { return received(t).find("CQ DE TEST") != std::string::npos; }, 30000))
      << s.screen_dump();
  EXPECT_EQ(s.cell(5, 10).bg, 2);
  s.type("}");
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_NE(s.screen_text().find("Wavequiver is a product developed and sold by:"), std::string::npos);
  EXPECT_NE(s.screen_text().find("The Wavequiver project"), std::string::npos);
}

TEST(TransceiveE2E, ALongSpeedEntryStaysInsideItsDialog) {
  TermSession s(options({{"WAVEQUIVER_RX", "idle"}}));
  enter_transceive_mode(s);
  s.type("{");
  ASSERT_TRUE(s.wait_screen_text("Com port number 0.")) << s.screen_dump();
  s.type("1\r");
  ASSERT_TRUE(s.wait_for([](const TermSession& t) { return t.row_text(11).find("Com port") == std::string::npos; }))
      << s.screen_dump();
  s.type("]");
  ASSERT_TRUE(s.wait_screen_text("Enter a speed between 5 and 52 words/minute. --> ")) << s.screen_dump();
  s.type("98760000000000000033");
  // The four cells after the prompt show the tail; the frame and the receive
  // window beside it are untouched.
  ASSERT_TRUE(s.wait_for([](const TermSession& t) { return cells(t, 12, 64, 67) == "0033"; })) << s.screen_dump();
  EXPECT_EQ(cells(s, 12, 13, 63), "  Enter a speed between 5 and 52 words/minute. --> ");
  EXPECT_EQ(s.cell(12, 68).glyph, "│");
  EXPECT_EQ(s.cell(12, 69).bg, 2);
  EXPECT_EQ(cells(s, 12, 69, 78), std::string(10, ' '));
  EXPECT_EQ(s.cell(13, 40).glyph, "─");
  s.type("\r");
  // The whole number's low 16 bits: 9876 x 10^16 + 33 leaves 33.
  ASSERT_TRUE(s.wait_text(1, status_line("33"))) << s.screen_dump();
  EXPECT_EQ(s.cell(12, 68).bg, 2);  // the dialog's cells are the receive window's again
  EXPECT_EQ(cells(s, 3, 33, 44), "  Receive   ");
  s.type("}");
  EXPECT_EQ(s.wait_exit(), 1);
}

}  // namespace
