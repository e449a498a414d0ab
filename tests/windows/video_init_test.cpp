// SPDX-License-Identifier: GPL-3.0-or-later
// Video detection on machines that report different adapters and modes.
#include <optional>
#include <string>

#include "platform/bios/video_bios.h"
#include "platform/pc.h"
#include "platform/video/display_view.h"
#include "platform/video/video_hardware.h"
#include "tests/support/windows/windows_test.h"
#include "windows/video.h"

namespace {

using VideoInitTest = WindowsTest;

// Checks what video_init derives from the reported mode, size, equipment word and display segment,
// and what it leaves in video_state. A case boots a machine with a chosen report, runs video_init
// and compares the state, so the report must be in place before the call. Further tests cover the
// cursor, a repeated call, a failed allocation, a relocated display buffer and the reset to the
// state before initialisation.
struct InitCase {
  const char* name;
  VideoReport report;
  uint16_t video_class;
  uint16_t segment;
  uint16_t rows;
  uint16_t cols;
  bool shadow;
};

TEST_F(VideoInitTest, ClassSegmentAndSizeFollowWhatTheMachineReports) {
  // Equipment bits 4 and 5 hold the initial video mode, and both set means monochrome. The case
  // with only bit 4 set shows that one of them is not enough for the mono class.
  constexpr uint16_t kColourCard = 0x0020;
  constexpr uint16_t kMonoCard = 0x0030;
  // The third report value is the number of the last row, so 24 gives 25 rows and 42 gives 43; a 0
  // falls back to 25. The optional last value replaces the usual segment, and the mono class is
  // the one that gets a shadow screen.
  const InitCase cases[] = {
      {"colour 80x25", {3, 80, 24, kColourCard, {}}, VIDEO_COLOUR, 0xB800, 25, 80, false},
      {"colour 40x25", {1, 40, 24, kColourCard, {}}, VIDEO_COLOUR, 0xB800, 25, 40, false},
      {"mode 0", {0, 40, 24, kColourCard, {}}, VIDEO_COLOUR, 0xB800, 25, 40, false},
      {"EGA 43 rows", {3, 80, 42, kColourCard, {}}, VIDEO_COLOUR, 0xB800, 43, 80, false},
      {"VGA 50 rows", {3, 80, 49, kColourCard, {}}, VIDEO_COLOUR, 0xB800, 50, 80, false},
      {"BIOS without 0x1130", {3, 80, 0, kColourCard, {}}, VIDEO_COLOUR, 0xB800, 25, 80, false},
      {"mono adapter", {7, 80, 0, kMonoCard, {}}, VIDEO_MONO, 0xB000, 25, 80, true},
      {"mode 7 on a colour card", {7, 80, 24, kColourCard, {}}, VIDEO_COLOUR, 0xB800, 25, 80, false},
      {"mode 7, only bit 4", {7, 80, 24, 0x0010, {}}, VIDEO_COLOUR, 0xB800, 25, 80, false},
      {"CGA graphics 4", {4, 40, 0, kColourCard, {}}, VIDEO_UNSUPPORTED, 0xB800, 25, 40, false},
      {"CGA graphics 6", {6, 80, 0, kColourCard, {}}, VIDEO_UNSUPPORTED, 0xB800, 25, 80, false},
      {"EGA graphics 0x0D", {0x0D, 40, 24, kColourCard, {}}, VIDEO_BIOS, 0xB800, 25, 40, false},
      {"EGA 0x10 at 43 rows", {0x10, 80, 42, kColourCard, {}}, VIDEO_UNSUPPORTED, 0xB800, 43, 80, false},
      {"VGA 0x12 at 30 rows", {0x12, 80, 29, kColourCard, {}}, VIDEO_BIOS, 0xB800, 30, 80, false},
      // Only exactly 43 rows refuse a mode above 7: 44 and 50 rows go through the BIOS.
      {"VGA 0x12 at 50 rows", {0x12, 80, 49, kColourCard, {}}, VIDEO_BIOS, 0xB800, 50, 80, false},
      {"text 0x54 at 44 rows", {0x54, 132, 43, kColourCard, {}}, VIDEO_BIOS, 0xB800, 44, 132, false},
      {"EGA 0x10 at 42 rows", {0x10, 80, 41, kColourCard, {}}, VIDEO_BIOS, 0xB800, 42, 80, false},
      {"text 0x54 at 43 rows", {0x54, 132, 42, kColourCard, {}}, VIDEO_UNSUPPORTED, 0xB800, 43, 132, false},
      {"text 0x55 at 25 rows", {0x55, 132, 24, kColourCard, {}}, VIDEO_BIOS, 0xB800, 25, 132, false},
      {"multitasker, colour", {3, 80, 24, kColourCard, uint16_t{0x9A00}}, VIDEO_COLOUR, 0x9A00, 25, 80, false},
      {"multitasker, mono", {7, 80, 0, kMonoCard, uint16_t{0x5000}}, VIDEO_MONO, 0x5000, 25, 80, true},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Booting resets windows_state as well; without that, init_done from the previous case would
    // turn video_init into a no-op.
    boot_video(c.report);
    video_init();
    EXPECT_TRUE(video_state.init_done);
    EXPECT_EQ(video_state.video_class, c.video_class);
    EXPECT_EQ(video_state.video_segment, c.segment);
    EXPECT_EQ(video_state.screen_rows, c.rows);
    EXPECT_EQ(video_state.screen_cols, c.cols);
    EXPECT_EQ(video_state.shadow_screen != nullptr, c.shadow);
  }
}

TEST_F(VideoInitTest, ReadsTheStartupCursorIntoStateAndOutputCursor) {
  // The cursor is set after SetUp has booted but before video_init, which picks up whatever
  // position and shape it finds at that moment.
  bios_set_cursor_pos(0, 12, 34);
  bios_set_cursor_shape(0x0507);
  video_init();
  EXPECT_EQ(video_state.startup_cursor_shape, 0x0507);
  EXPECT_EQ(video_state.cursor_row, 12);
  EXPECT_EQ(video_state.cursor_col, 34);
  EXPECT_EQ(video_state.out_row, 12);
  EXPECT_EQ(video_state.out_col, 34);
}

TEST_F(VideoInitTest, CursorIsReadFromTheActivePage) {
  // Page 0 gets a different position, so reading the wrong page would show up as 1, 1 instead of
  // 7, 8.
  bios_set_cursor_pos(0, 1, 1);
  bios_set_cursor_pos(3, 7, 8);
  bios_set_active_page(3);
  video_init();
  EXPECT_EQ(video_state.cursor_row, 7);
  EXPECT_EQ(video_state.cursor_col, 8);
}

TEST_F(VideoInitTest, SecondCallChangesNothingEvenAfterAModeChange) {
  video_init();
  // A copy, not a reference, so the comparisons below are against the values from the first call.
  const VideoState first = video_state;
  // The machine now reports a monochrome adapter, 40 columns, 50 font rows
  // and another cursor.
  pc_write8(0x40, 0x49, 7);
  pc_write16(0x40, 0x10, 0x0030);
  pc_write16(0x40, 0x4A, 40);
  m().video->report.font_rows_dl = 49;
  bios_set_cursor_pos(0, 20, 20);
  // These two checks prove that the BIOS really reports the changed values; otherwise an unchanged
  // state would say nothing about the second call.
  ASSERT_EQ(bios_get_mode().cols, 40);
  ASSERT_EQ(bios_font_info(0) & 0xFF, 49);
  // Detecting the mono adapter again would allocate a shadow screen, so an untouched allowance of
  // 5 shows that the second call allocated nothing.
  const int64_t allocations = m().heap_allocations_left = 5;
  video_init();
  EXPECT_EQ(video_state.video_class, first.video_class);
  EXPECT_EQ(video_state.video_segment, first.video_segment);
  EXPECT_EQ(video_state.screen_rows, first.screen_rows);
  EXPECT_EQ(video_state.screen_cols, first.screen_cols);
  EXPECT_EQ(video_state.cursor_row, first.cursor_row);
  EXPECT_EQ(video_state.shadow_screen, nullptr);
  EXPECT_EQ(m().heap_allocations_left, allocations);
}

TEST_F(VideoInitTest, NoMemoryForTheShadowScreenIsFatal) {
  // The mono report matters here: that class needs the shadow screen, so an allowance of zero
  // makes its allocation fail.
  boot_video(VideoReport{7, 80, 0, 0x0030, std::nullopt});
  m().heap_allocations_left = 0;
  try {
    video_init();
    // Reached only if no exit was requested; the exit handler installed by boot turns program_exit
    // into the exception caught below.
    FAIL() << "video_init returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  const DisplayView v = display_view(*m().video);
  std::string line;
  // Characters sit in the even bytes and attributes in the odd ones, so the step is 2; the message
  // is 29 characters long.
  for (int c = 0; c < 29; ++c) line += static_cast<char>(v.cells[c * 2]);
  EXPECT_EQ(line, "Insufficient memory : Windows");
  EXPECT_EQ(v.cursor_row, 1);  // written with a line end
  EXPECT_EQ(v.cursor_col, 0);
}

TEST_F(VideoInitTest, UnderAMultitaskerDirectWritesGoToItsBuffer) {
  boot_video(VideoReport{3, 80, 24, 0x0020, uint16_t{0x9A00}});
  video_init();
  video_put_cells(0, 0, 'M', 0x1F, 1);
  // The low byte is the character, 'M' or 0x4D, and the high byte is the attribute 0x1F. The usual
  // segment keeps its blank, 0x0720, while the display view shows the relocated buffer.
  EXPECT_EQ(pc_read16(0x9A00, 0), 0x1F4D);
  EXPECT_EQ(pc_read16(0xB800, 0), 0x0720);
  EXPECT_EQ(display_view(*m().video).cells[0], 'M');
}

TEST_F(VideoInitTest, ResetRestoresThePreInitState) {
  video_init();
  // Changed to something other than the default 7, so the last check can tell a reset from a value
  // that was 7 all along.
  video_state.text_attr = 0x1E;
  reset_windows_state();
  EXPECT_FALSE(video_state.init_done);
  EXPECT_EQ(video_state.video_class, VIDEO_MONO);
  EXPECT_EQ(video_state.video_segment, 0xB000);
  EXPECT_EQ(video_state.text_attr, 7);
}

}  // namespace
