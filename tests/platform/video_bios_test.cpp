// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in PC's video: start-up state, BIOS services, mode-control
// registers and what the display shows.
#include <string>

#include "platform/bios/video_bios.h"
#include "platform/pc.h"
#include "platform/video/display_view.h"
#include "platform/video/video_hardware.h"
#include "tests/support/screen_rows.h"
#include "tests/support/test_machine.h"

namespace {

using VideoBiosTest = MachineTest;

TEST_F(VideoBiosTest, StartsAsTheBiosLeavesColourTextMode) {
  // These are cells of the BIOS data area at segment 0x40: mode, columns, the last value of the
  // mode-control register, rows minus one, and the equipment word. Programs read them directly, so
  // they must agree with the services.
  EXPECT_EQ(pc_read8(0x40, 0x49), 3);
  EXPECT_EQ(pc_read16(0x40, 0x4A), 80);
  EXPECT_EQ(pc_read8(0x40, 0x65), 0x29);
  EXPECT_EQ(pc_read8(0x40, 0x84), 24);
  EXPECT_EQ(pc_read16(0x40, 0x10), 0x0020);
  const DisplayView v = display_view(*m().video);
  // The view points straight into the machine's memory, so later writes by the program show
  // without a copy.
  EXPECT_EQ(v.cells, pc_memory(0xB800, 0));
  EXPECT_EQ(v.cols, 80);
  EXPECT_EQ(v.rows, 25);
  EXPECT_TRUE(v.enabled);
  EXPECT_TRUE(v.blink);
  EXPECT_EQ(v.cursor_shape, 0x0607);
  EXPECT_EQ(v.cell_lines, 8);
  EXPECT_EQ(v.cursor_row, 0);
  EXPECT_EQ(v.cursor_col, 0);
  for (int i = 0; i < 80 * 25; ++i) {
    ASSERT_EQ(v.cells[i * 2], ' ') << i;
    ASSERT_EQ(v.cells[i * 2 + 1], 7) << i;
  }
}

TEST_F(VideoBiosTest, MonochromeShowsSegmentB000WithItsCursor) {
  // The third value is the last row number, and 0 stands for a BIOS that gives no answer. The
  // final one, left empty here, is a replacement buffer segment.
  boot_video(VideoReport{7, 80, 0, 0x0030, std::nullopt});
  const DisplayView v = display_view(*m().video);
  EXPECT_EQ(v.cells, pc_memory(0xB000, 0));
  EXPECT_EQ(v.cursor_shape, 0x0B0C);
  EXPECT_EQ(v.cell_lines, 14);
  EXPECT_EQ(v.rows, 25);  // no 0x1130 answer: 25 rows
  EXPECT_EQ(pc_read8(0xB000, 0), ' ');
  EXPECT_EQ(pc_read8(0xB000, 1), 7);
}

TEST_F(VideoBiosTest, DisplayShowsTheActivePageAndItsCursor) {
  // Each page has its own cursor, and setting it does not switch pages. Page 2 starts at 0x2000,
  // because an 80x25 page takes 0x1000 bytes, a little more than its 4000 bytes of cells.
  bios_set_cursor_pos(0, 1, 1);
  bios_set_cursor_pos(2, 5, 9);
  bios_set_active_page(2);
  const DisplayView v = display_view(*m().video);
  EXPECT_EQ(v.cells, pc_memory(0xB800, 0x2000));
  EXPECT_EQ(v.cursor_row, 5);
  EXPECT_EQ(v.cursor_col, 9);
  EXPECT_EQ(bios_get_mode().page, 2);
  bios_set_active_page(9);  // no such page: ignored
  EXPECT_EQ(bios_get_mode().page, 2);
}

TEST_F(VideoBiosTest, MultitaskerBufferIsWhatTheDisplayShows) {
  // With a replacement buffer the display must follow segment 0x9000, not 0xB800.
  boot_video(VideoReport{3, 80, 24, 0x0020, uint16_t{0x9000}});
  EXPECT_EQ(display_view(*m().video).cells, pc_memory(0x9000, 0));
  EXPECT_NE(dos_multitasker_check(0x4445, 0x5351), 0xFF);
  // 0xFF means no multitasker. One wrong word in the call gets that answer even though one is
  // present.
  EXPECT_EQ(dos_multitasker_check(0x1234, 0x5351), 0xFF);
  EXPECT_EQ(bios_get_video_buffer(0xB800), 0x9000);
  // The BIOS writes there too.
  bios_write_cells(0, 'Q', 0x1E, 1);
  // Read as a word, a cell has its attribute in the high byte and its character in the low one:
  // 0x1E and 0x51, 'Q'.
  EXPECT_EQ(pc_read16(0x9000, 0), 0x1E51);
}

TEST_F(VideoBiosTest, WithoutMultitaskerTheChecksSayNone) {
  EXPECT_EQ(dos_multitasker_check(0x4445, 0x5351), 0xFF);
  // With nobody to replace it, the segment that was asked about comes back unchanged.
  EXPECT_EQ(bios_get_video_buffer(0xB800), 0xB800);
}

TEST_F(VideoBiosTest, FontInfoAnswersRowsOrLeavesDxAlone) {
  // Only the low byte of DX is replaced, by the last row number: 24 is 0x18, so 0x1200 becomes
  // 0x1218. Without an answer the caller's value must come back whole.
  EXPECT_EQ(bios_font_info(0x1200), 0x1218);
  boot_video(VideoReport{3, 80, 0, 0x0020, std::nullopt});
  EXPECT_EQ(bios_font_info(0x1200), 0x1200);
  boot_video(VideoReport{3, 80, 49, 0x0020, std::nullopt});
  // The report gives the last row, 49, so the display has 50 rows.
  EXPECT_EQ(display_view(*m().video).rows, 50);
}

TEST_F(VideoBiosTest, ModeControlWritesBlankAndRestoreTheDisplay) {
  // Bit 3 switches the picture on and bit 5 selects blinking. 0x25 has bit 5 but not bit 3; 0x09
  // has bit 3 but not bit 5.
  port_write(0x3D8, 0x25);  // video off, blink on
  DisplayView v = display_view(*m().video);
  EXPECT_FALSE(v.enabled);
  EXPECT_TRUE(v.blink);
  port_write(0x3D8, 0x09);  // video on, bright backgrounds
  // The mode flags in a view are those of the moment it was made, so a new one is needed after
  // each register write.
  v = display_view(*m().video);
  EXPECT_TRUE(v.enabled);
  EXPECT_FALSE(v.blink);
  // 0x3B8 belongs to the monochrome adapter: it does not touch this display.
  port_write(0x3B8, 0x25);
  EXPECT_TRUE(display_view(*m().video).enabled);
  EXPECT_EQ(port_read(0x3D8), 0xFF);  // write-only register
}

TEST_F(VideoBiosTest, WriteCellsRunsPastTheRowEndWithoutMovingTheCursor) {
  bios_set_cursor_pos(0, 3, 78);
  // Four cells from column 78 fill 78 and 79, then columns 0 and 1 of the next row.
  bios_write_cells(0, 'x', 0x4F, 4);
  EXPECT_EQ(display_row_text(3, 76, 4), "  xx");
  EXPECT_EQ(display_row_text(4, 0, 3), "xx ");
  EXPECT_EQ(display_attr(4, 1), 0x4F);
  const BiosCursor c = bios_get_cursor(0);
  EXPECT_EQ(c.row, 3);
  EXPECT_EQ(c.col, 78);
  // Reads the cell under the cursor, which is still the first 'x' (0x78) in attribute 0x4F.
  EXPECT_EQ(bios_read_cell(0), 0x4F78);
}

TEST_F(VideoBiosTest, ScrollMovesOnlyTheRectangle) {
  // Rows 0 to 4 get six letters each, 'a' to 'e', so a moved row and an untouched edge can be told
  // apart.
  for (uint8_t r = 0; r < 5; ++r) {
    bios_set_cursor_pos(0, r, 0);
    bios_write_cells(0, static_cast<uint8_t>('a' + r), 7, 6);
  }
  // The corners are inclusive: rows 1 to 3, columns 1 to 4. Columns 0 and 5 keep their letters, so
  // row 1 becomes "bccccb", and the row left free at the bottom takes attribute 0x30.
  bios_scroll_up(1, 0x30, 1, 1, 3, 4);
  EXPECT_EQ(display_row_text(0, 0, 6), "aaaaaa");
  EXPECT_EQ(display_row_text(1, 0, 6), "bccccb");
  EXPECT_EQ(display_row_text(2, 0, 6), "cddddc");
  EXPECT_EQ(display_row_text(3, 0, 6), "d    d");
  EXPECT_EQ(display_attr(3, 2), 0x30);
  EXPECT_EQ(display_attr(3, 5), 7);
  // Two lines down in three rows leaves only the old row 1, now in row 3; rows 1 and 2 are blanked
  // with 0x40.
  bios_scroll_down(2, 0x40, 1, 1, 3, 4);
  EXPECT_EQ(display_row_text(1, 0, 6), "b    b");
  EXPECT_EQ(display_row_text(2, 0, 6), "c    c");
  EXPECT_EQ(display_row_text(3, 0, 6), "dccccd");
  EXPECT_EQ(display_attr(1, 1), 0x40);
  bios_scroll_up(0, 0x50, 0, 0, 4, 4);  // 0 lines: blank it all
  EXPECT_EQ(display_row_text(4, 0, 6), "     e");
  EXPECT_EQ(display_row_text(0, 0, 6), "     a");
  EXPECT_EQ(display_attr(4, 4), 0x50);
}

TEST_F(VideoBiosTest, ScrollIsClippedToTheScreen) {
  bios_set_cursor_pos(0, 24, 79);
  bios_write_cells(0, 'z', 7, 1);
  // The far corner is cut back to row 24, column 79, so 'z' moves up one row and the bottom row is
  // filled.
  bios_scroll_up(1, 0x12, 20, 70, 200, 250);
  EXPECT_EQ(display_row_text(23, 79, 1), "z");
  EXPECT_EQ(display_attr(24, 79), 0x12);
  // Offset 4000 is 80 * 25 * 2, the first cell beyond the screen, and it must still be a space in
  // attribute 7.
  EXPECT_EQ(pc_read16(0xB800, 4000), 0x0720);  // page 1 untouched
}

TEST_F(VideoBiosTest, TeletypeKeepsAttributesAndHandlesControls) {
  // Gives the whole screen attribute 0x1E, which the teletype output must leave as it finds it.
  bios_scroll_up(0, 0x1E, 0, 0, 24, 79);
  bios_teletype('A');
  bios_teletype('B');
  // Backspace only moves the cursor. 'B' disappears because 'C' is then written over it.
  bios_teletype(0x08);
  bios_teletype('C');
  bios_teletype('\r');
  bios_teletype('\n');
  bios_teletype('D');
  bios_teletype(0x07);
  EXPECT_EQ(display_row_text(0, 0, 3), "AC ");
  EXPECT_EQ(display_row_text(1, 0, 2), "D ");
  EXPECT_EQ(display_attr(0, 0), 0x1E);
  EXPECT_EQ(bios_get_cursor(0).row, 1);
  EXPECT_EQ(bios_get_cursor(0).col, 1);
  // The bell is counted and takes no cell, so the cursor stays just after 'D'.
  EXPECT_EQ(display_view(*m().video).bells, 1u);
  bios_teletype(0x08);
  bios_teletype(0x08);  // at column 0: stays
  EXPECT_EQ(bios_get_cursor(0).col, 0);
}

TEST_F(VideoBiosTest, TeletypeWrapsAndScrollsTheWholeScreenAtTheBottom) {
  bios_set_cursor_pos(0, 0, 0);
  bios_teletype('T');
  bios_set_cursor_pos(0, 24, 78);
  bios_teletype('y');
  // 'z' is written at (24, 79) before the wrap. The cursor would then be on row 25, so everything
  // moves up one row and the cursor stays on row 24, column 0.
  bios_teletype('z');  // last column: wraps, and the screen scrolls
  EXPECT_EQ(display_row_text(23, 78, 2), "yz");
  EXPECT_EQ(display_row_text(24), std::string(80, ' '));
  EXPECT_EQ(display_row_text(0, 0, 1), " ");  // 'T' scrolled off
  const BiosCursor c = bios_get_cursor(0);
  EXPECT_EQ(c.row, 24);
  EXPECT_EQ(c.col, 0);
}

TEST_F(VideoBiosTest, DosOutputExpandsTabsToEightColumnStops) {
  bios_set_cursor_pos(0, 2, 3);
  // From column 3 the next stop is 8. From a stop, a tab goes on to the following one, 16.
  dos_char_out('\t');
  EXPECT_EQ(bios_get_cursor(0).col, 8);
  dos_char_out('\t');
  EXPECT_EQ(bios_get_cursor(0).col, 16);
  dos_char_out(0x07);
  EXPECT_EQ(display_view(*m().video).bells, 1u);
  EXPECT_EQ(bios_get_cursor(0).col, 16);
}

TEST_F(VideoBiosTest, GraphicsModesStillHaveATextBuffer) {
  boot_video(VideoReport{0x0D, 40, 24, 0x0020, std::nullopt});
  bios_set_cursor_pos(0, 1, 2);
  bios_write_cells(0, 'g', 0x0F, 1);
  // With 40 columns, row 1, column 2 is cell 42, at byte 84. The offset must use the mode's own
  // width, not 80.
  EXPECT_EQ(pc_read16(0xB800, (40 + 2) * 2), 0x0F67);
  EXPECT_EQ(bios_get_mode().mode, 0x0D);
  EXPECT_EQ(bios_get_mode().cols, 40);
}

TEST_F(VideoBiosTest, FarAddressesNeverLeaveMemory) {
  pc_write16(0xFFFF, 0xFFFF, 0xBEEF);  // the highest cell a far pointer can reach
  EXPECT_EQ(pc_read16(0xFFFF, 0xFFFF), 0xBEEF);
  // The worst report: a buffer at the highest segment and 255 as the last row, which asks for 256
  // * 80 * 2 = 40960 bytes from there.
  boot_video(VideoReport{3, 80, 255, 0x0020, uint16_t{0xFFFF}});
  const DisplayView v = display_view(*m().video);
  const uint8_t* end = m().video->memory.data() + m().video->memory.size();
  EXPECT_LE(v.cells + size_t{v.rows} * v.cols * 2, end);
  // The cursor is not on any screen, which pushes the starting cell as far out as the page and
  // position values allow.
  bios_set_cursor_pos(7, 255, 255);
  bios_write_cells(7, 'x', 7, 0xFFFF);  // runs to the end of memory, not past it
  // The last two bytes of memory are one cell, character first, so 'x' here shows that the run did
  // reach the end.
  EXPECT_EQ(*(end - 2), 'x');
}

}  // namespace
