// SPDX-License-Identifier: GPL-3.0-or-later
// The video primitives on a fresh machine in each video class.
#include <array>
#include <optional>
#include <vector>

#include "platform/bios/video_bios.h"
#include "platform/pc.h"
#include "platform/video/display_view.h"
#include "platform/video/video_hardware.h"
#include "tests/support/windows/windows_test.h"
#include "tests/windows/window_screen.h"
#include "windows/video.h"

namespace {

// Exercises the drawing, cursor, block, scroll, page and display primitives against simulated
// video memory and the BIOS. The three reports select the colour, mono and BIOS classes; start
// boots one of them and runs video_init, after which tests call a primitive and look at memory,
// the display view or video_state. Cells are words with the attribute in the high byte, and 0x0720
// is the blank of a fresh screen, used to show that a cell was left alone.
const VideoReport kColour{3, 80, 24, 0x0020, std::nullopt};
const VideoReport kMono{7, 80, 0, 0x0030, std::nullopt};
const VideoReport kBiosClass{0x0D, 40, 24, 0x0020, std::nullopt};

class VideoPrimitivesTest : public WindowsTest {
 protected:
  // Replaces the base SetUp rather than calling it, since start already boots the machine.
  void SetUp() override { start(kColour); }
  // May be called again within a test: it replaces the machine and resets video_state, so settings
  // such as text_attr must be made afterwards.
  void start(const VideoReport& r) {
    MachineSettings s = test_settings();
    s.video = r;
    boot(s);
    video_init();
  }
  uint16_t cursor_shape() { return display_view(*m().video).cursor_shape; }
  uint16_t vram16(uint16_t offset) { return pc_read16(video_state.video_segment, offset); }
};

TEST_F(VideoPrimitivesTest, DirectCellsAreLittleEndianWordsRunningPastTheRowEnd) {
  // Three cells from column 78 fill columns 78 and 79 and then column 0 of row 3, because cells
  // are addressed linearly.
  video_put_cells(2, 78, 'k', 0x3A, 3);
  EXPECT_EQ(pc_read8(0xB800, (2 * 80 + 78) * 2), 'k');
  EXPECT_EQ(pc_read8(0xB800, (2 * 80 + 78) * 2 + 1), 0x3A);
  EXPECT_EQ(vram16(cell_offset(3, 0)), 0x3A6B);
  EXPECT_EQ(vram16(cell_offset(3, 1)), 0x0720);
  EXPECT_EQ(video_get_cell(2, 79), 0x3A6B);
  // Direct access leaves the hardware cursor alone.
  EXPECT_EQ(display_view(*m().video).cursor_row, 0);
  EXPECT_EQ(display_view(*m().video).cursor_col, 0);
}

TEST_F(VideoPrimitivesTest, MonochromeCellsGoToSegmentB000) {
  start(kMono);
  video_put_cells(0, 1, 'm', 0x70, 1);
  EXPECT_EQ(pc_read16(0xB000, 2), 0x706D);
  EXPECT_EQ(pc_read16(0xB800, 2), 0x0720);
  EXPECT_EQ(video_get_cell(0, 1), 0x706D);
}

TEST_F(VideoPrimitivesTest, BiosClassCellsGoThroughTheBiosAndLeaveTheCursorThere) {
  start(kBiosClass);
  // This mode has 40 columns, so row 1, column 2 is cell 42, at byte 84.
  EXPECT_EQ(cell_offset(1, 2), (40 + 2) * 2);
  video_put_cells(1, 38, 'b', 0x2C, 3);
  EXPECT_EQ(pc_read16(0xB800, cell_offset(1, 39)), 0x2C62);
  EXPECT_EQ(pc_read16(0xB800, cell_offset(2, 0)), 0x2C62);
  EXPECT_EQ(pc_read16(0xB800, cell_offset(2, 1)), 0x0720);
  // Writing leaves the hardware cursor on the first cell written, not after the last. Reading
  // moves it too, which is why the view is taken again after video_get_cell.
  DisplayView v = display_view(*m().video);
  EXPECT_EQ(v.cursor_row, 1);
  EXPECT_EQ(v.cursor_col, 38);
  EXPECT_EQ(video_get_cell(2, 0), 0x2C62);
  v = display_view(*m().video);
  EXPECT_EQ(v.cursor_row, 2);
  EXPECT_EQ(v.cursor_col, 0);
  EXPECT_EQ(video_state.cursor_row, 0);  // the remembered position is not touched
}

// One request for a cursor n lines high; the expected shape holds the first line in its high byte
// and the last line in its low byte.
struct CursorCase {
  const char* name;
  VideoReport report;
  uint16_t n;
  std::optional<uint16_t> shape;  // nullopt: unchanged
};

TEST_F(VideoPrimitivesTest, CursorLinesSitAtTheBottomOfTheCell) {
  const CursorCase cases[] = {
      {"colour 1", kColour, 1, 0x0707},
      {"colour 2", kColour, 2, 0x0607},
      {"colour 8", kColour, 8, 0x0007},
      {"colour 0", kColour, 0, std::nullopt},
      {"colour 9", kColour, 9, std::nullopt},
      {"mono 2", kMono, 2, 0x0C0D},
      {"mono 14", kMono, 14, 0x000D},
      {"mono 15", kMono, 15, std::nullopt},
      {"BIOS class 14", kBiosClass, 14, 0x000D},
      {"BIOS class 9", kBiosClass, 9, 0x050D},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.report);
    // A recognisable shape set beforehand makes an ignored request visible.
    bios_set_cursor_shape(0x1234);
    cursor_lines(c.n);
    EXPECT_EQ(cursor_shape(), c.shape.value_or(0x1234));
  }
}

TEST_F(VideoPrimitivesTest, HideNormalAndRestoreTheCursor) {
  cursor_hide();
  EXPECT_EQ(cursor_shape(), 0x2000);
  cursor_normal();
  EXPECT_EQ(cursor_shape(), 0x0607);
  video_place_cursor(5, 6);
  EXPECT_EQ(video_state.cursor_row, 5);
  EXPECT_EQ(video_state.cursor_col, 6);
  cursor_hide();
  // Moves the hardware cursor without telling video_state, so only a restore from the remembered
  // position brings back 5, 6.
  bios_set_cursor_pos(0, 20, 1);
  video_restore_cursor();
  const DisplayView v = display_view(*m().video);
  EXPECT_EQ(v.cursor_row, 5);
  EXPECT_EQ(v.cursor_col, 6);
  EXPECT_EQ(v.cursor_shape, video_state.startup_cursor_shape);
  EXPECT_EQ(v.cursor_shape, 0x0607);
}

TEST_F(VideoPrimitivesTest, PlaceCursorUsesTheCurrentPage) {
  video_show_page(1);
  video_place_cursor(3, 4);
  EXPECT_EQ(bios_get_cursor(1).row, 3);
  EXPECT_EQ(bios_get_cursor(1).col, 4);
  // Page 0 still has its cursor in row 0, so the placement went to page 1 alone.
  EXPECT_EQ(bios_get_cursor(0).row, 0);
}

// A box from (1, 2) to (4, 6) in each style: every frame cell holds its glyph
// in text_attr, the interior and the cells around the box are untouched.
TEST_F(VideoPrimitivesTest, EveryBoxStylePlacesItsGlyphsInTheTextAttribute) {
  for (uint16_t style = 0; style < 5; ++style) {
    SCOPED_TRACE(testing::Message() << "style " << style);
    start(kColour);
    video_state.text_attr = 0x4F;
    video_draw_box(1, 2, 4, 6, style);
    // As the layout below shows, glyphs 0 and 2 are the top corners, 1 the horizontal line, 3 the
    // vertical line, and 4 and 5 the bottom corners.
    const auto& g = kCp437FrameGlyphs[style];
    // Which glyph each cell of the box holds; -1: the interior.
    constexpr int kLayout[4][5] = {{0, 1, 1, 1, 2}, {3, -1, -1, -1, 3}, {3, -1, -1, -1, 3}, {4, 1, 1, 1, 5}};
    // The loops reach one cell beyond the box on each side, so a frame drawn too large is caught.
    for (uint16_t r = 0; r <= 5; ++r) {
      for (uint16_t c = 1; c <= 7; ++c) {
        const bool in_box = r >= 1 && r <= 4 && c >= 2 && c <= 6;
        const int glyph = in_box ? kLayout[r - 1][c - 2] : -1;
        const uint16_t expected =
            glyph >= 0 ? static_cast<uint16_t>(0x4F00 | g[glyph]) : uint16_t{0x0720};  // else as it was
        EXPECT_EQ(video_get_cell(r, c), expected) << r << "," << c;
      }
    }
  }
}

TEST_F(VideoPrimitivesTest, MoveBlockShiftsARowWithoutSmearing) {
  // The digits repeat after ten columns, so the attribute carries the column number and makes each
  // cell of the row distinct.
  for (uint16_t c = 0; c < 80; ++c) video_put_cells(0, c, uint8_t('0' + c % 10), uint8_t(c), 1);
  // Source and destination overlap by all but one cell. Copying forwards here would spread the
  // first cell along the row, so the copy has to run from the end.
  video_move_block(0, 2, 160);
  EXPECT_EQ(video_get_cell(0, 0), 0x0030);  // the first cell stays as it was
  for (uint16_t c = 1; c < 80; ++c) {
    ASSERT_EQ(video_get_cell(0, c), uint16_t((c - 1) << 8 | ('0' + (c - 1) % 10))) << c;
  }
  // Column 79 held attribute 79, 0x4F, and the digit '9', 0x39.
  EXPECT_EQ(video_get_cell(1, 0), 0x4F39);  // the old last cell moved into row 1
  // And back: destination below source copies forwards.
  video_move_block(2, 0, 160);
  for (uint16_t c = 0; c < 80; ++c) {
    ASSERT_EQ(video_get_cell(0, c), uint16_t(c << 8 | ('0' + c % 10))) << c;
  }
}

TEST_F(VideoPrimitivesTest, SaveAndLoadBlockRoundTripThroughMemory) {
  video_put_cells(10, 0, 'S', 0x5E, 80);
  // 80 cells of two bytes each make one row of 160 bytes.
  std::vector<uint8_t> saved(160);
  video_save_block(cell_offset(10, 0), saved.data(), 160);
  EXPECT_EQ(saved[0], 'S');
  EXPECT_EQ(saved[159], 0x5E);
  video_load_block(cell_offset(0, 0) + 4096, saved.data(), 160);  // onto page 1
  // The last cell of the copied row; the next check shows that nothing was written past it.
  EXPECT_EQ(pc_read16(0xB800, 4096 + 158), 0x5E53);
  EXPECT_EQ(pc_read16(0xB800, 4096 + 160), 0x0720);
}

TEST_F(VideoPrimitivesTest, ReverseSwapsNibblesKeepingBrightnessOffTheBlinkBit) {
  // Foreground and background colours trade places while the brightness bit stays with the
  // foreground: 0x1F is bright 7 on 1 and becomes bright 1 on 7, 0x79. A blink bit is dropped, so
  // 0x8F becomes 0x78.
  const std::array<std::array<uint8_t, 2>, 6> cases = {{
      {0x1F, 0x79},
      {0x79, 0x1F},
      {0x07, 0x70},
      {0x70, 0x07},
      {0x4E, 0x6C},
      {0x8F, 0x78},
  }};
  for (uint16_t i = 0; i < cases.size(); ++i) {
    video_put_cells(4, uint16_t(10 + i), uint8_t('a' + i), cases[i][0], 1);
  }
  // A neighbour just after the six cells, to catch a count that runs one too far.
  video_put_cells(4, 16, 'z', 0x1F, 1);
  // Reversing starts at the cursor position and takes only a count, so the cursor must be placed
  // first.
  video_place_cursor(4, 10);
  video_reverse_cells(uint16_t(cases.size()));
  for (uint16_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(video_get_cell(4, uint16_t(10 + i)), uint16_t(cases[i][1] << 8 | ('a' + i))) << i;
  }
  EXPECT_EQ(video_get_cell(4, 16), 0x1F7A);  // past the count: untouched
  // Works on column 10 again without placing the cursor anew, so the first call left the
  // remembered position where it was.
  video_reverse_cells(1);
  EXPECT_EQ(video_get_cell(4, 10), 0x1F61);  // twice gives 0x1F back
}

TEST_F(VideoPrimitivesTest, ReverseWorksThroughTheBiosToo) {
  start(kBiosClass);
  video_put_cells(0, 0, 'r', 0x1F, 2);
  video_place_cursor(0, 0);
  video_reverse_cells(2);
  EXPECT_EQ(pc_read16(0xB800, 0), 0x7972);
  EXPECT_EQ(pc_read16(0xB800, 2), 0x7972);
}

TEST_F(VideoPrimitivesTest, ScrollFillsWithTheTextAttribute) {
  video_put_cells(1, 0, 'a', 7, 10);
  video_put_cells(2, 0, 'b', 7, 10);
  video_state.text_attr = 0x17;
  // With 0 as the fifth argument the rectangle moves up: the 'b' row lands in row 1 and row 2 is
  // filled with blanks in 0x17. Column 6 lies outside and keeps its 'b'.
  video_scroll(1, 2, 2, 5, 0, 1);
  EXPECT_EQ(video_get_cell(1, 2), 0x0762);
  EXPECT_EQ(video_get_cell(2, 2), 0x1720);
  EXPECT_EQ(video_get_cell(2, 6), 0x0762);
  // With 1 the rectangle moves down, bringing the 'b' cells back to row 2 and blanking row 1.
  video_scroll(1, 2, 2, 5, 1, 1);
  EXPECT_EQ(video_get_cell(1, 2), 0x1720);
  EXPECT_EQ(video_get_cell(2, 2), 0x0762);
  // A count of 0 blanks the whole rectangle instead of moving it.
  video_scroll(1, 0, 2, 9, 0, 0);
  EXPECT_EQ(video_get_cell(1, 0), 0x1720);
  EXPECT_EQ(video_get_cell(2, 9), 0x1720);
}

TEST_F(VideoPrimitivesTest, ShowPageOnlyInTheColourClass) {
  video_show_page(1);
  EXPECT_EQ(video_state.video_page, 1);
  // Page 1 begins 0x1000 bytes into the segment.
  EXPECT_EQ(display_view(*m().video).cells, pc_memory(0xB800, 0x1000));
  video_show_page(0);
  EXPECT_EQ(display_view(*m().video).cells, pc_memory(0xB800, 0));

  start(kMono);
  // Outside the colour class the request is ignored, both in video_state and in the BIOS.
  video_show_page(1);
  EXPECT_EQ(video_state.video_page, 0);
  EXPECT_EQ(bios_get_mode().page, 0);
}

// A machine and the mode control port its display switching is expected to use.
struct DisplayCase {
  const char* name;
  VideoReport report;
  uint16_t port;
};

TEST_F(VideoPrimitivesTest, DisplayOffAndOnWriteTheModeControlRegister) {
  // The port follows the video mode, not the class: mode 7 on a colour card still uses 0x3B8.
  const DisplayCase cases[] = {
      {"colour", kColour, 0x3D8},
      {"mono", kMono, 0x3B8},
      {"mode 7 on a colour card", {7, 80, 24, 0x0020, std::nullopt}, 0x3B8},
      {"BIOS class", kBiosClass, 0x3D8},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.report);
    std::vector<PortAccess> writes;
    m().ports.set_tracer([&](const PortAccess& a) {
      if (a.write) writes.push_back(a);
    });
    video_display_off();
    EXPECT_FALSE(display_view(*m().video).enabled);
    video_display_on();
    EXPECT_TRUE(display_view(*m().video).enabled);
    // The tracer refers to the local vector, so it is removed before that goes out of scope.
    m().ports.set_tracer(nullptr);
    const uint8_t bios_byte = pc_read8(0x40, 0x65);
    // Exactly two writes are expected: 0x25, with the video enable bit 0x08 clear, then the mode
    // byte the BIOS keeps at 0x40:0x65.
    EXPECT_EQ(writes, (std::vector<PortAccess>{{true, c.port, 0x25}, {true, c.port, bios_byte}}));
  }
}

TEST_F(VideoPrimitivesTest, DisplayOnWritesWhateverTheBiosByteHolds) {
  // 0x09 has the enable bit 0x08 set and the blink bit 0x20 clear, so the picture must return
  // without blinking. A fixed value written by video_display_on could lose that setting.
  pc_write8(0x40, 0x65, 0x09);  // a program turned blinking off through the BIOS
  video_display_off();
  video_display_on();
  EXPECT_TRUE(display_view(*m().video).enabled);
  EXPECT_FALSE(display_view(*m().video).blink);
}

}  // namespace
