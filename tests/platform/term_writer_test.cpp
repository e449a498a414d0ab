// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/term/cp437.h"
#include "platform/term/writer.h"
#include "tests/support/table.h"

namespace {

// A text page of its own, shown through a DisplayView.
struct Page {
  std::vector<uint8_t> cells;
  DisplayView view;
  // Each cell is two bytes, character then attribute. The view points into this object's own
  // cells, so the vector must not grow afterwards, and a copied Page would still show the cells of
  // the one it was copied from.
  Page(uint16_t rows = 25, uint16_t cols = 80) : cells(static_cast<size_t>(rows) * cols * 2) {
    // Spaces in 0x07 (light grey on black) count as empty for the exit row; a blank with a
    // coloured background does not.
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
    view.rows = rows;
    view.cols = cols;
    view.cells = cells.data();
  }
  void put(int row, int col, uint8_t ch, uint8_t attr) {
    // Row and column count from 0 and must lie inside the page. On 80 columns, row 3, column 10 is
    // (3 * 80 + 10) * 2 = byte 500.
    const size_t i = (static_cast<size_t>(row) * view.cols + static_cast<size_t>(col)) * 2;
    cells[i] = ch;
    cells[i + 1] = attr;
  }
};

// What is left of the output once every well-formed CSI sequence is taken out.
std::string strip_csi(const std::string& s, const char* replacement = "") {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      // Bytes 0x20 to 0x3F are the parameters and intermediates of a sequence, so the space in
      // "\x1b[4 q" is passed over too.
      size_t j = i + 2;
      while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 && static_cast<unsigned char>(s[j]) <= 0x3F) ++j;
      // Only a final byte completes the sequence. A cut-off or malformed one keeps its ESC in the
      // result, where the control-byte check catches it.
      if (j < s.size() && s[j] >= 0x40 && s[j] <= 0x7E) {
        i = j;
        out += replacement;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

TEST(Writer, NoByteOfVideoMemoryReachesTheTerminalAsAControl) {
  Page p;
  // The 256 codes fill rows 0 to 2 and the first 16 columns of row 3; code 255 lands at row 3,
  // column 15.
  for (int code = 0; code < 256; ++code) p.put(code / 80, code % 80, static_cast<uint8_t>(code), 0x07);
  WriterState st;
  const std::string out = writer_frame(st, p.view, 25, 80);
  const std::string text = strip_csi(out);
  // Read as unsigned, the UTF-8 bytes from 0x80 up pass the check below.
  for (unsigned char ch : text) {
    EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << "control byte " << int(ch) << " in output";
  }
  // Every code shows up as its own glyph, in order.
  std::string glyphs;
  for (int code = 0; code < 256; ++code) append_utf8(glyphs, cp437_to_unicode(static_cast<uint8_t>(code)));
  // The run crosses three row ends and holds blank glyphs too, so a skipped blank or anything but
  // CSI sequences between rows would break the match.
  EXPECT_NE(text.find(glyphs), std::string::npos);
}

struct SgrCase {
  uint8_t attr;
  bool blink_mode;
  const char* sgr;
};

TEST(Writer, ColoursSwapRedAndBlueAgainstAnsi) {
  // The PC's colour bit 0 is blue and bit 2 red, the reverse of ANSI: 0x1F has background 1, blue,
  // hence 44, and 0x4E has background 4, red, hence 41. Bit 7 of 0x87 means blink (5) in blink
  // mode, otherwise a bright background (100).
  const SgrCase cases[] = {
      {0x07, true, "37;40"},   {0x1F, true, "97;44"},   {0x4E, true, "93;41"},   {0x3B, true, "96;46"},
      {0x60, true, "30;43"},   {0x25, true, "35;42"},   {0x19, true, "94;44"},   {0x87, true, "5;37;40"},
      {0x87, false, "37;100"}, {0xF5, false, "35;107"}, {0xC1, false, "34;101"}, {0x08, true, "90;40"},
  };
  for (const auto& c : cases) EXPECT_EQ(sgr_for_attribute(c.attr, c.blink_mode), c.sgr) << std::hex << int(c.attr);
}

TEST(Writer, SendsOnlyTheCellsThatChanged) {
  Page p;
  WriterState st;
  // The state remembers what the terminal shows. A new one knows nothing, so the whole page goes
  // out.
  const std::string first = writer_frame(st, p.view, 25, 80);
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);  // the first frame redraws all
  EXPECT_EQ(writer_frame(st, p.view, 25, 80), "");        // nothing changed: nothing sent

  p.put(3, 10, 'X', 0x1E);
  p.put(3, 11, 'Y', 0x1E);
  p.put(24, 79, 0xC9, 0x70);
  // Positions sent count from 1, so row 3, column 10 becomes 4;11. X and Y are neighbours of one
  // colour and share a single move and colour change; the distant third cell needs both again.
  EXPECT_EQ(writer_frame(st, p.view, 25, 80),
            "\x1b[4;11H\x1b[0;93;44mXY"
            "\x1b[25;80H\x1b[0;30;47m\xe2\x95\x94"
            "\x1b[1;1H");  // back to the hardware cursor
  EXPECT_EQ(writer_frame(st, p.view, 25, 80), "");
}

TEST(Writer, CursorShapeAndVisibility) {
  struct CursorCase {
    uint16_t shape;
    uint8_t cell_lines;
    const char* expect;  // what the frame must contain
    const char* absent;
  };
  const CursorCase cases[] = {
      {0x0607, 8, "\x1b[4 q", "\x1b[?25l"},   // normal underline
      {0x0007, 8, "\x1b[2 q", "\x1b[?25l"},   // full block
      {0x0307, 8, "\x1b[2 q", "\x1b[?25l"},   // start in the top half
      {0x0B0C, 14, "\x1b[4 q", "\x1b[?25l"},  // monochrome underline
      {0x2607, 8, "\x1b[?25l", "\x1b[?25h"},  // start bit 5: hidden
      {0x0706, 8, "\x1b[?25l", "\x1b[?25h"},  // start after end: hidden
  };
  for (const auto& c : cases) {
    Page p;
    p.view.cursor_shape = c.shape;
    p.view.cell_lines = c.cell_lines;
    p.view.cursor_row = 7;
    p.view.cursor_col = 33;
    WriterState st;
    const std::string out = writer_frame(st, p.view, 25, 80);
    EXPECT_NE(out.find(c.expect), std::string::npos) << std::hex << c.shape;
    EXPECT_EQ(out.find(c.absent), std::string::npos) << std::hex << c.shape;
    // Wrapped in a string so that the text is compared, not the pointers. A hidden cursor needs no
    // position.
    if (std::string(c.expect) != "\x1b[?25l") {
      EXPECT_NE(out.find("\x1b[8;34H"), std::string::npos) << std::hex << c.shape;
    }
  }
}

TEST(Writer, CursorMoveAloneIsSentAlone) {
  Page p;
  WriterState st;
  // This frame is spent on the full redraw, so that the exact matches below see nothing but cursor
  // changes.
  writer_frame(st, p.view, 25, 80);
  p.view.cursor_row = 2;
  p.view.cursor_col = 5;
  EXPECT_EQ(writer_frame(st, p.view, 25, 80), "\x1b[3;6H");
  p.view.cursor_shape = 0x2000;
  EXPECT_EQ(writer_frame(st, p.view, 25, 80), "\x1b[?25l");
  p.view.cursor_shape = 0x0607;
  // Neither position nor shape is sent again when the cursor comes back.
  EXPECT_EQ(writer_frame(st, p.view, 25, 80), "\x1b[?25h");
}

TEST(Writer, DisplayOffBlanksTheScreenAndOnBringsItBack) {
  Page p;
  p.put(5, 5, 'Q', 0x4F);
  WriterState st;
  ASSERT_NE(writer_frame(st, p.view, 25, 80).find('Q'), std::string::npos);
  // The page still holds the Q; only the view's flag changes, and the blanks must come from that.
  p.view.enabled = false;
  const std::string off = writer_frame(st, p.view, 25, 80);
  EXPECT_EQ(off.find('Q'), std::string::npos);
  EXPECT_NE(off.find("\x1b[6;6H "), std::string::npos);
  EXPECT_NE(off.find("\x1b[?25l"), std::string::npos);
  p.view.enabled = true;
  const std::string on = writer_frame(st, p.view, 25, 80);
  EXPECT_NE(on.find("\x1b[0;97;41mQ"), std::string::npos);
  EXPECT_NE(on.find("\x1b[?25h"), std::string::npos);
}

TEST(Writer, TooSmallTerminalGetsANoticeUntilEnlarged) {
  Page p;
  p.put(0, 0, 0xB2, 0x07);  // ▓
  WriterState st;
  // Arguments are rows, then columns, but the notice names columns first: 20, 60 reads as 60x20.
  const std::string small = writer_frame(st, p.view, 20, 60);
  EXPECT_EQ(small.find("\xe2\x96\x93"), std::string::npos);
  std::string text;  // the notice, its lines joined again
  // Each sequence becomes a space and runs of spaces shrink to one. Otherwise words on either side
  // of a cursor move would fuse and the sentence could not be found.
  for (char ch : strip_csi(small, " "))
    if (ch != ' ' || (!text.empty() && text.back() != ' ')) text += ch;
  EXPECT_NE(text.find("Wavequiver needs a terminal of at least 80x25"), std::string::npos) << text;
  EXPECT_NE(text.find("(this one is 60x20)."), std::string::npos) << text;
  EXPECT_EQ(writer_frame(st, p.view, 20, 60), "");              // shown once, not every frame
  const std::string narrow = writer_frame(st, p.view, 30, 79);  // tall enough, one column short
  EXPECT_NE(strip_csi(narrow).find("79x30"), std::string::npos);
  // The page has not changed since the notice, yet all of it must be drawn again, because the
  // notice took its place on the terminal.
  const std::string big = writer_frame(st, p.view, 25, 80);
  EXPECT_NE(big.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(big.find("\xe2\x96\x93"), std::string::npos);
}

TEST(Writer, NoticeFitsATinyTerminal) {
  Page p;
  WriterState st;
  const std::string out = writer_frame(st, p.view, 3, 10);
  // Nothing may be placed outside 3 rows: every cursor move stays inside.
  for (size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
    // A clear such as "\x1b[2J" yields one number and "\x1b[H" none, so neither is measured as a
    // position.
    int row = 0, col = 0;
    if (std::sscanf(out.c_str() + i, "\x1b[%d;%dH", &row, &col) == 2) {
      EXPECT_LE(row, 3);
      EXPECT_GE(col, 1);
      EXPECT_LE(col, 10);
    }
  }
}

TEST(Writer, ResizeOrBlinkModeChangeRedrawsEverything) {
  Page p;
  p.put(1, 1, 'B', 0x87);
  WriterState st;
  writer_frame(st, p.view, 25, 80);
  // No cell byte changes here, yet 0x87 turns from blinking grey on black to steady grey on a
  // bright background. Comparing cells alone would miss it.
  p.view.blink = false;
  const std::string out = writer_frame(st, p.view, 25, 80);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0;37;100mB"), std::string::npos);
  // Without this, the unchanged page would give an empty frame.
  writer_invalidate(st);
  EXPECT_NE(writer_frame(st, p.view, 25, 80).find('B'), std::string::npos);
  EXPECT_NE(writer_frame(st, p.view, 30, 100).find('B'), std::string::npos);  // bigger terminal
}

TEST(Writer, BellsRingOncePerBellButNotAFlood) {
  Page p;
  WriterState st;
  writer_frame(st, p.view, 25, 80);
  // The view holds a running total, and the writer rings the difference since its last frame: 2 -
  // 0 = 2 here. Going on to 500 leaves 498 to ring, which is capped at 3.
  p.view.bells = 2;
  EXPECT_EQ(writer_frame(st, p.view, 25, 80), "\a\a");
  EXPECT_EQ(writer_frame(st, p.view, 25, 80), "");
  p.view.bells = 500;
  EXPECT_EQ(writer_frame(st, p.view, 25, 80), "\a\a\a");
}

TEST(Writer, ExitRowIsBelowTheLastNonBlankRow) {
  Page p;
  WriterState st;
  writer_frame(st, p.view, 25, 80);
  EXPECT_EQ(writer_exit_row(st), 0);
  p.put(5, 70, 'x', 0x07);
  writer_frame(st, p.view, 25, 80);
  // The answer comes from the state, so a frame has to be written after each put. Row 5 counts
  // from 0, and the row below it is 6.
  EXPECT_EQ(writer_exit_row(st), 6);
  p.put(24, 0, ' ', 0x10);  // a blue blank still shows
  writer_frame(st, p.view, 25, 80);
  EXPECT_EQ(writer_exit_row(st), 25);
}

// Where the cursor is left at the end: below the frame while that is on the
// terminal, else on its last row with a line end, so the top row scrolls into
// the history and the whole frame stays readable.
TEST(Writer, ExitCursorIsBelowTheFrameOrOnTheLastRowWithALineEnd) {
  // The row of the frame's last mark (-1: none) and the terminal's rows.
  expect_table<std::tuple<int, int>, std::string>(
      {
          {{-1, 25}, "\x1b[1;1H"},
          {{5, 25}, "\x1b[7;1H"},
          {{23, 25}, "\x1b[25;1H"},
          {{24, 25}, "\x1b[25;1H\r\n"},
          {{24, 30}, "\x1b[26;1H"},
          {{5, 20}, "\x1b[20;1H\r\n"},  // too small: the notice fills the terminal
      },
      [](int mark, int term_rows) {
        Page p;
        if (mark >= 0) p.put(mark, 3, 'x', 0x07);
        WriterState st;
        // With 20 rows the page does not fit, so the mark at row 5 is never drawn and the notice
        // decides where the cursor ends.
        writer_frame(st, p.view, term_rows, 80);
        return exit_cursor_bytes(writer_exit_cursor(st, term_rows));
      });
}

TEST(Cp437, EveryCodeIsOnePrintableCodePoint) {
  for (int code = 0; code < 256; ++code) {
    const char32_t cp = cp437_to_unicode(static_cast<uint8_t>(code));
    // The range 0x80 to 0x9F is refused as well: those code points are the C1 controls.
    EXPECT_TRUE(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) << code;
  }
  const std::pair<int, char32_t> spots[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x1B, U'←'}, {0x1F, U'▼'}, {0x41, U'A'}, {0x7F, U'⌂'},
      {0x80, U'Ç'}, {0xB3, U'│'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xFE, U'■'},
  };
  for (auto [code, cp] : spots) EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(code)), cp) << code;
}

TEST(Cp437, UpperHalfMapsBackFromUnicode) {
  // Every code coming back as itself also proves that no two codes of the upper half share a code
  // point.
  for (int code = 0x80; code < 0x100; ++code)
    EXPECT_EQ(unicode_to_cp437_high(cp437_to_unicode(static_cast<uint8_t>(code))), code);
  EXPECT_FALSE(unicode_to_cp437_high(U'€').has_value());
  // A is in the code page, but in its lower half, which this lookup leaves out.
  EXPECT_FALSE(unicode_to_cp437_high(U'A').has_value());
}

}  // namespace
