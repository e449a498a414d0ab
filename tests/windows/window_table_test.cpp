// SPDX-License-Identifier: GPL-3.0-or-later
// The window table and lifecycle on the simulated machine, read back from
// video memory.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc.h"
#include "tests/support/windows/windows_test.h"
#include "tests/windows/window_screen.h"
#include "windows/video.h"
#include "windows/window.h"
#include "windows/window_output.h"

namespace {

class WindowTableTest : public WindowsTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    video_init();
  }
};

std::vector<WindowId> chain_top_down() {
  std::vector<WindowId> ids;
  for (WindowId i = current_window; i != 0; i = window_table[i].below) ids.push_back(i);
  return ids;
}

TEST_F(WindowTableTest, OpenRefusesWhatNoWindowCanBe) {
  struct Case {
    int16_t top, left, bottom, right, border;
    const char* why;
  };
  const Case cases[] = {
      {5, 10, 6, 20, 17, "no interior row"},
      {5, 10, 5, 20, 17, "a single row"},
      {5, 10, 9, 11, 17, "narrower than three columns"},
      {20, 10, 25, 20, 17, "below the last screen row"},
      {5, 70, 9, 80, 17, "right of the last column"},
      {-1, 10, 3, 20, 17, "above the screen"},
      {5, 10, 9, 20, 5, "no such frame style"},
      {5, 10, 9, 20, 21, "no such frame style, drawn at once"},
  };
  fill_screen_pattern();
  const std::vector<uint16_t> before = screen_snapshot();
  for (const Case& c : cases) {
    EXPECT_EQ(win_open(c.top, c.left, c.bottom, c.right, 15, 1, c.border), 0) << c.why;
    EXPECT_EQ(current_window, 0) << c.why;
    EXPECT_EQ(window_table[1].state, WIN_FREE) << c.why;
  }
  EXPECT_EQ(screen_snapshot(), before);
}

TEST_F(WindowTableTest, WindowWithOneInteriorRow) {
  const WindowId w = win_open(4, 10, 6, 30, 14, 1, 17);
  ASSERT_EQ(w, 1);
  EXPECT_EQ(screen_char(4, 10), 0xDA);
  EXPECT_EQ(screen_char(6, 30), 0xD9);
  EXPECT_EQ(screen_char(5, 10), 0xB3);
  EXPECT_EQ(screen_cell(5, 11), 0x1E20);  // blank interior in yellow on blue
  EXPECT_EQ(video_state.out_rows, 2);
  EXPECT_EQ(video_state.out_cols, 20);
  EXPECT_EQ(bios_get_cursor(0).row, 5);
  EXPECT_EQ(bios_get_cursor(0).col, 11);
}

TEST_F(WindowTableTest, FortyNineWindowsThenIndexReuse) {
  for (int i = 1; i <= 49; ++i) {
    ASSERT_EQ(win_open(static_cast<int16_t>(i % 20), static_cast<int16_t>(i), static_cast<int16_t>(i % 20 + 3),
                       static_cast<int16_t>(i + 10), 7, 0, 16),
              i);
  }
  EXPECT_EQ(win_open(0, 0, 4, 10, 7, 0, 16), 0);
  EXPECT_EQ(current_window, 49);
  EXPECT_EQ(chain_top_down().size(), 49u);

  EXPECT_EQ(win_close(17), 49);
  EXPECT_EQ(window_table[17].state, WIN_FREE);
  EXPECT_EQ(window_table[17].save_buffer, nullptr);
  EXPECT_EQ(win_open(0, 0, 4, 10, 7, 0, 16), 17);
  EXPECT_EQ(win_open(0, 0, 4, 10, 7, 0, 16), 0);
  EXPECT_EQ(chain_top_down().front(), 17);
}

TEST_F(WindowTableTest, ActivateCurrentOrClosedWindowRedrawsNothing) {
  const WindowId a = win_open(2, 2, 10, 40, 15, 1, 18);
  const WindowId b = win_open(5, 20, 15, 60, 15, 4, 18);
  win_printf("abc");
  const std::vector<uint16_t> before = screen_snapshot();
  EXPECT_EQ(win_activate(b), 1);
  EXPECT_EQ(screen_snapshot(), before);
  EXPECT_EQ(video_state.out_col, 4);  // the live cursor is kept

  ASSERT_EQ(win_close(a), b);
  const std::vector<uint16_t> after_close = screen_snapshot();
  for (WindowId w : {a, WindowId{0}, WindowId{50}, WindowId{-3}}) {
    EXPECT_EQ(win_activate(w), 0) << w;
    EXPECT_EQ(current_window, b) << w;
    EXPECT_EQ(win_clear(w), 0) << w;
    EXPECT_EQ(win_set_cursor(w, 1, 1), 0) << w;
    EXPECT_EQ(win_close(w), 0) << w;
  }
  EXPECT_EQ(screen_snapshot(), after_close);
}

// Closing the bottom one of three leaves exactly what opening only the other
// two would have left, in their old order.
TEST_F(WindowTableTest, ClosingTheBottomOfThree) {
  fill_screen_pattern();
  const std::vector<uint16_t> original = screen_snapshot();
  auto open_b_and_c = [] {
    const WindowId b = win_open(6, 20, 16, 60, 15, 2, 18);
    win_printf("window B\nsecond line");
    const WindowId c = win_open(10, 30, 20, 75, 14, 4, 19);
    win_printf("window C");
    return std::pair{b, c};
  };

  auto [b1, c1] = open_b_and_c();
  const std::vector<uint16_t> only_b_and_c = screen_snapshot();
  win_close(c1);
  win_close(b1);
  ASSERT_EQ(screen_snapshot(), original);

  const WindowId a = win_open(2, 5, 12, 45, 15, 1, 17);
  win_printf("window A");
  auto [b, c] = open_b_and_c();
  EXPECT_EQ(win_close(a), c);
  EXPECT_EQ(current_window, c);
  EXPECT_EQ(chain_top_down(), (std::vector<WindowId>{c, b}));
  EXPECT_EQ(window_table[b].below, 0);
  EXPECT_EQ(window_table[b].above, c);
  EXPECT_EQ(screen_snapshot(), only_b_and_c);
  // C keeps its own cursor: output goes on after "window C".
  win_printf("!");
  EXPECT_EQ(screen_char(11, 31 + 8), '!');
}

TEST_F(WindowTableTest, LastCloseRestoresAttributeAndStartupCursorShape) {
  EXPECT_EQ(bios_cursor_shape(), 0x0607);
  const WindowId a = win_open(3, 3, 8, 30, 14, 5, 2);
  const WindowId b = win_open(5, 10, 12, 50, 15, 1, 18);
  cursor_hide();
  EXPECT_EQ(win_close(b), a);
  EXPECT_EQ(video_state.text_attr, 0x5E);
  EXPECT_EQ(win_close(a), 0);
  EXPECT_EQ(current_window, 0);
  EXPECT_EQ(video_state.text_attr, 7);
  EXPECT_EQ(bios_cursor_shape(), 0x0607);

  fill_screen_pattern();
  win_clear_screen();
  for (uint16_t cell : screen_snapshot()) ASSERT_EQ(cell, 0x0720);
}

TEST_F(WindowTableTest, ClearScreenWithWindowOpenChangesNothing) {
  fill_screen_pattern();
  win_open(3, 3, 8, 30, 14, 5, 18);
  const std::vector<uint16_t> before = screen_snapshot();
  win_clear_screen();
  EXPECT_EQ(screen_snapshot(), before);
}

TEST_F(WindowTableTest, SetColourChangesTextColoursOnlyAndKeepsTheFrame) {
  const WindowId a = win_open(2, 2, 10, 40, 15, 1, 18);
  const WindowId b = win_open(12, 2, 20, 40, 15, 2, 18);
  const std::vector<uint16_t> before = screen_snapshot();

  win_set_colour(a, 14, 4);  // not current: neither raised nor redrawn
  EXPECT_EQ(current_window, b);
  EXPECT_EQ(video_state.text_attr, 0x2F);
  EXPECT_EQ(screen_snapshot(), before);

  ASSERT_EQ(win_clear(a), 1);
  EXPECT_EQ(screen_attr_at(5, 10), 0x4E);
  EXPECT_EQ(screen_attr_at(2, 2), 0x1F);  // frame as opened
  EXPECT_EQ(screen_attr_at(10, 20), 0x1F);
  win_printf("x");
  EXPECT_EQ(screen_cell(3, 3), 0x4E00 | 'x');

  win_set_colour(a, 0, 7);  // current: takes effect at once
  win_printf("y");
  EXPECT_EQ(screen_cell(3, 4), 0x7000 | 'y');
}

TEST_F(WindowTableTest, ScrollMovesTheInteriorInBodyColours) {
  const WindowId w = win_open(2, 2, 6, 20, 15, 1, 17);
  win_printf("one\ntwo\nthree");
  win_set_colour(w, 0, 3);
  ASSERT_EQ(win_scroll(w, 1, 1), 1);
  EXPECT_EQ(screen_cell(3, 3), 0x3020);
  EXPECT_EQ(screen_text(4, 3, 5), "one");
  EXPECT_EQ(screen_text(5, 3, 5), "two");
  EXPECT_EQ(screen_char(6, 3), 0xC4);  // the frame is not scrolled
  ASSERT_EQ(win_scroll(w, 0, 2), 1);
  EXPECT_EQ(screen_text(3, 3, 5), "two");
  EXPECT_EQ(screen_cell(5, 3), 0x3020);
}

TEST_F(WindowTableTest, SideBySideWindowsSwapWithoutVisibleChange) {
  fill_screen_pattern();
  const WindowId a = win_open(2, 0, 12, 38, 15, 1, 18);
  win_printf("left");
  const WindowId b = win_open(2, 41, 12, 79, 15, 4, 18);
  win_printf("right");
  const std::vector<uint16_t> before = screen_snapshot();
  EXPECT_EQ(win_activate(a), 1);
  EXPECT_EQ(screen_snapshot(), before);
  EXPECT_EQ(win_activate(b), 1);
  EXPECT_EQ(screen_snapshot(), before);
}

// What a raise looked like at each of its rectangle swaps.
struct SwapView {
  WindowId w;
  uint8_t active_page;      // the BIOS's displayed page
  uint16_t page_start;      // its start offset in the buffer
  bool hidden_page_frozen;  // the hidden page still holds the screen from before
  bool shadow_active;
  bool screen_untouched;  // page 0 still shows the screen from before
};
std::vector<SwapView> swap_views;
std::vector<uint16_t> swap_before;
uint16_t swap_hidden_offset;

void record_swap(WindowId w) {
  bool frozen = true;
  for (size_t i = 0; i < swap_before.size() && frozen; ++i)
    frozen = pc_read16(0xB800, static_cast<uint16_t>(swap_hidden_offset + 2 * i)) == swap_before[i];
  swap_views.push_back({w, pc_read8(VideoHardware::kBiosData, 0x62), pc_read16(VideoHardware::kBiosData, 0x4E), frozen,
                        video_state.shadow_active, screen_snapshot() == swap_before});
}

// The rebuild of page 0 happens while the hidden page, a frozen copy of the
// screen, is the one displayed; page 0 is shown again afterwards.
TEST_F(WindowTableTest, ColourRebuildBehindHiddenPage) {
  struct Case {
    uint8_t cols;
    uint8_t page;
    uint16_t offset;
  };
  for (const Case& c : {Case{80, 3, 0x3000}, Case{40, 7, 0x3800}}) {
    MachineSettings s = test_settings();
    s.video.mode = c.cols == 40 ? 1 : 3;
    s.video.cols = c.cols;
    boot(s);
    video_init();
    ASSERT_EQ(video_state.screen_cols, c.cols);
    fill_screen_pattern();
    const WindowId a = win_open(2, 2, 10, 30, 15, 1, 18);
    const WindowId b = win_open(5, 20, 15, 38, 15, 4, 18);
    swap_before = screen_snapshot();
    swap_hidden_offset = c.offset;
    swap_views.clear();
    win_swap_trace = record_swap;
    ASSERT_EQ(win_activate(a), 1);
    // One window above a: 2 x 1 + 2 swaps, b out, a out, b in, a in.
    ASSERT_EQ(swap_views.size(), 4u) << int{c.cols};
    const WindowId order[] = {b, a, b, a};
    for (size_t k = 0; k < swap_views.size(); ++k) {
      const SwapView& v = swap_views[k];
      EXPECT_EQ(v.w, order[k]) << k;
      EXPECT_EQ(v.active_page, c.page) << int{c.cols} << " swap " << k;
      EXPECT_EQ(v.page_start, c.offset) << int{c.cols} << " swap " << k;
      EXPECT_TRUE(v.hidden_page_frozen) << int{c.cols} << " swap " << k;
    }
    EXPECT_FALSE(swap_views[0].screen_untouched);                           // page 0 itself is rebuilt
    EXPECT_EQ(pc_read8(VideoHardware::kBiosData, 0x62), 0) << int{c.cols};  // page 0 shown again
    EXPECT_EQ(pc_read16(VideoHardware::kBiosData, 0x4E), 0) << int{c.cols};
    EXPECT_EQ(video_state.video_page, 0);
    EXPECT_EQ(screen_char(5, 30), 0xBA) << int{c.cols};  // a's side now over b's top edge
    win_swap_trace = nullptr;
  }
}

// Monochrome: the rebuild happens in the shadow screen, then reaches the
// screen in one copy with the display off (0x25) and back on with the BIOS's
// mode-control byte. A screen too tall for the shadow is rebuilt in place.
TEST_F(WindowTableTest, MonochromeRebuildInTheShadowWithTheDisplayOff) {
  struct Case {
    uint8_t font_rows_dl;
    bool shadow;
  };
  for (const Case& c : {Case{24, true}, Case{42, false}}) {
    MachineSettings s = mono_settings();
    s.video.font_rows_dl = c.font_rows_dl;
    boot(s);
    video_init();
    ASSERT_EQ(video_state.video_class, VIDEO_MONO);
    pc_write8(VideoHardware::kBiosData, 0x65, 0x09);  // not the reset value
    fill_screen_pattern();
    const WindowId a = win_open(2, 2, 10, 40, 15, 0, 18);
    win_open(5, 20, 15, 60, 0, 7, 18);
    swap_before = screen_snapshot();
    swap_hidden_offset = 0;  // no hidden page: compare page 0 with itself
    swap_views.clear();
    win_swap_trace = record_swap;
    struct ModeWrite {
      PortAccess access;
      std::vector<uint16_t> screen;
    };
    std::vector<ModeWrite> writes;
    m().ports.set_tracer([&writes](const PortAccess& p) {
      if (p.write && (p.port == 0x3B8 || p.port == 0x3D8)) writes.push_back({p, screen_snapshot()});
    });
    ASSERT_EQ(win_activate(a), 1);
    m().ports.set_tracer(nullptr);
    win_swap_trace = nullptr;
    const std::vector<uint16_t> after = screen_snapshot();
    ASSERT_NE(after, swap_before);
    EXPECT_FALSE(video_state.shadow_active);
    ASSERT_EQ(swap_views.size(), 4u);
    for (const SwapView& v : swap_views) {
      EXPECT_EQ(v.shadow_active, c.shadow) << int{c.font_rows_dl};
      EXPECT_EQ(v.screen_untouched, c.shadow) << int{c.font_rows_dl};
      EXPECT_EQ(v.active_page, 0);
    }
    if (!c.shadow) {
      EXPECT_TRUE(writes.empty());
      continue;
    }
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].access, (PortAccess{true, 0x3B8, 0x25}));
    EXPECT_EQ(writes[0].screen, swap_before);  // off before the copy
    EXPECT_EQ(writes[1].access, (PortAccess{true, 0x3B8, 0x09}));
    EXPECT_EQ(writes[1].screen, after);  // on after it
    EXPECT_EQ(m().video->mode_control_3b8, 0x09);
  }
}

// The hardware cursor stays where the last window left it when that window
// closes: the exit banner is written from there.
TEST_F(WindowTableTest, LastCloseLeavesTheHardwareCursorInPlace) {
  struct Case {
    const char* name;
    bool close_bottom_first;
    uint8_t row, col;
  };
  for (const Case& c : {Case{"top then bottom", false, 3, 6}, Case{"bottom then top", true, 12, 22}}) {
    boot(test_settings());
    bios_set_cursor_pos(0, 20, 5);
    video_init();
    ASSERT_EQ(video_state.cursor_row, 20);
    const WindowId a = win_open(2, 2, 8, 40, 15, 1, 18);
    win_printf("abc");  // a's cursor: row 1, column 4
    const WindowId b = win_open(10, 10, 16, 60, 15, 4, 18);
    win_printf("\nhello world");  // b's cursor: row 2, column 12
    if (c.close_bottom_first) {
      win_close(a);
      EXPECT_EQ(win_close(b), 0) << c.name;
    } else {
      win_close(b);
      EXPECT_EQ(win_close(a), 0) << c.name;
    }
    const BiosCursor hw = bios_get_cursor(0);
    EXPECT_EQ(hw.row, c.row) << c.name;
    EXPECT_EQ(hw.col, c.col) << c.name;
    EXPECT_EQ(hw.shape, 0x0607) << c.name;
  }
}

// After every open, clear, raise and close the hardware cursor stands on the
// output cursor of the window that is current: in the BIOS class as well,
// where drawing a frame moves it.
TEST_F(WindowTableTest, TheHardwareCursorFollowsTheCurrentWindow) {
  struct Step {
    const char* what;
    void (*op)(WindowId& a, WindowId& b, WindowId& c);
    uint8_t row, col;  // the hardware cursor afterwards
  };
  // a: (2,2)-(8,18), b: (5,20)-(12,38), c: (15,0)-(20,20) opened with the animation.
  const Step steps[] = {
      {"open a", [](WindowId& a, WindowId&, WindowId&) { a = win_open(2, 2, 8, 18, 15, 1, 18); }, 3, 3},
      {"write in a", [](WindowId&, WindowId&, WindowId&) { win_printf("abc"); }, 3, 6},
      {"open b", [](WindowId&, WindowId& b, WindowId&) { b = win_open(5, 20, 12, 38, 15, 4, 17); }, 6, 21},
      {"write in b", [](WindowId&, WindowId&, WindowId&) { win_printf("xy\nz"); }, 7, 22},
      {"raise a", [](WindowId& a, WindowId&, WindowId&) { win_activate(a); }, 3, 6},
      {"clear a", [](WindowId& a, WindowId&, WindowId&) { win_clear(a); }, 3, 3},
      {"write in a", [](WindowId&, WindowId&, WindowId&) { win_printf("q"); }, 3, 4},
      {"raise b", [](WindowId&, WindowId& b, WindowId&) { win_activate(b); }, 7, 22},
      {"clear b", [](WindowId&, WindowId& b, WindowId&) { win_clear(b); }, 6, 21},
      {"write in b", [](WindowId&, WindowId&, WindowId&) { win_printf("w"); }, 6, 22},
      {"raise a", [](WindowId& a, WindowId&, WindowId&) { win_activate(a); }, 3, 4},
      {"clear b from under a", [](WindowId&, WindowId& b, WindowId&) { win_clear(b); }, 6, 21},
      {"close b, a current", [](WindowId&, WindowId& b, WindowId&) { win_close(b); }, 3, 4},
      {"open c", [](WindowId&, WindowId&, WindowId& c) { c = win_open(15, 0, 20, 20, 15, 2, 2); }, 16, 1},
      {"close a from under c", [](WindowId& a, WindowId&, WindowId&) { win_close(a); }, 16, 1},
      {"write in c", [](WindowId&, WindowId&, WindowId&) { win_printf("hi"); }, 16, 3},
      {"close c, the last", [](WindowId&, WindowId&, WindowId& c) { win_close(c); }, 16, 3},
  };
  struct Class {
    const char* name;
    MachineSettings settings;
    uint16_t video_class;
  };
  MachineSettings bios_class = test_settings();
  bios_class.video = VideoReport{0x0D, 40, 24, 0x0020, std::nullopt};
  for (const Class& k : {Class{"colour", test_settings(), VIDEO_COLOUR}, Class{"mono", mono_settings(), VIDEO_MONO},
                         Class{"BIOS", bios_class, VIDEO_BIOS}}) {
    boot(k.settings);
    video_init();
    ASSERT_EQ(video_state.video_class, k.video_class) << k.name;
    WindowId a = 0, b = 0, c = 0;
    for (const Step& s : steps) {
      s.op(a, b, c);
      const BiosCursor hw = bios_get_cursor(0);
      EXPECT_EQ(hw.row, s.row) << k.name << ": " << s.what;
      EXPECT_EQ(hw.col, s.col) << k.name << ": " << s.what;
    }
    EXPECT_EQ(current_window, 0) << k.name;
  }
}

TEST_F(WindowTableTest, ExplosionDrawsEveryFrameFromTheCentre) {
  struct Case {
    int16_t top, left, bottom, right;
  };
  static std::vector<std::array<int16_t, 4>> frames;
  static bool drawn_each_time;
  drawn_each_time = true;
  win_explode_trace = [](int16_t r0, int16_t c0, int16_t r1, int16_t c1) {
    frames.push_back({r0, c0, r1, c1});
    // The frame is on the screen in the window's colours when traced.
    drawn_each_time = drawn_each_time && screen_cell(r0, c0) == 0x4FC9 && screen_cell(r1, c1) == 0x4FBC &&
                      screen_char(r0, c0 + 1) == 0xCD;
  };
  for (const Case& c : {Case{10, 12, 14, 68}, Case{11, 12, 13, 68}}) {
    frames.clear();
    const WindowId w = win_open(c.top, c.left, c.bottom, c.right, 15, 4, 2);
    ASSERT_NE(w, 0);
    ASSERT_EQ(frames.size(), 14u);
    for (size_t k = 0; k < 13; ++k) {
      // Two columns either way per step, the full height from the first frame.
      const auto k16 = static_cast<int16_t>(k + 1);
      EXPECT_EQ(frames[k], (std::array<int16_t, 4>{c.top, static_cast<int16_t>(39 - 2 * k16), c.bottom,
                                                   static_cast<int16_t>(41 + 2 * k16)}))
          << k;
    }
    EXPECT_EQ(frames[13], (std::array<int16_t, 4>{c.top, c.left, c.bottom, c.right}));
    EXPECT_TRUE(drawn_each_time);
    win_close(w);
  }

  // A taller window grows one row up and down per step.
  frames.clear();
  win_open(5, 30, 15, 40, 15, 4, 2);
  EXPECT_EQ(frames,
            (std::vector<std::array<int16_t, 4>>{{8, 32, 12, 38}, {7, 30, 13, 40}, {6, 30, 14, 40}, {5, 30, 15, 40}}));

  // Border 16 to 20 draws at once; the smallest window still gets its frame.
  frames.clear();
  win_open(0, 0, 4, 20, 15, 4, 18);
  EXPECT_TRUE(frames.empty());
  win_open(20, 70, 22, 72, 15, 4, 2);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (std::array<int16_t, 4>{20, 70, 22, 72}));
}

TEST_F(WindowTableTest, UnsupportedClassOpensNothing) {
  MachineSettings s = test_settings();
  s.video.mode = 4;
  boot(s);
  video_init();
  ASSERT_EQ(video_state.video_class, VIDEO_UNSUPPORTED);
  const std::vector<uint16_t> before = screen_snapshot();
  EXPECT_EQ(win_open(2, 2, 10, 40, 15, 1, 18), 0);
  EXPECT_EQ(rect_transfer(nullptr, 2, 2, 10, 40, RECT_SAVE), nullptr);
  EXPECT_EQ(win_title(1, "x"), 0);
  win_printf("nothing");
  EXPECT_EQ(screen_snapshot(), before);
  EXPECT_EQ(window_table[1].state, WIN_FREE);
}

TEST_F(WindowTableTest, NoHeapForASaveBufferIsFatal) {
  m().heap_allocations_left = 0;
  EXPECT_THROW(
      {
        try {
          win_open(2, 2, 10, 40, 15, 1, 18);
        } catch (const ProgramExit& e) {
          EXPECT_EQ(e.status, 1);
          throw;
        }
      },
      ProgramExit);
  bool found = false;
  for (int r = 0; r < 25; ++r)
    found = found || screen_text(r, 0, 79).find("Insufficient memory : Windows") != std::string::npos;
  EXPECT_TRUE(found);
}

// Taller screens: the monochrome shadow holds only 4096 bytes and the colour
// pages lie further apart; raising must still rebuild the screen exactly.
TEST_F(WindowTableTest, TallScreensRebuildCorrectly) {
  for (const bool mono : {false, true}) {
    MachineSettings s = mono ? mono_settings() : test_settings();
    s.video.font_rows_dl = mono ? 42 : 49;
    boot(s);
    video_init();
    fill_screen_pattern();
    const WindowId a = win_open(20, 2, 40, 40, 15, 1, 18);
    win_printf("A");
    const WindowId b = win_open(30, 20, 42, 60, 15, 4, 18);
    win_printf("B");
    const std::vector<uint16_t> before = screen_snapshot();
    ASSERT_EQ(win_activate(a), 1) << mono;
    EXPECT_EQ(screen_char(30, 40), 0xBA) << mono;  // A's side over B's top edge
    EXPECT_EQ(screen_char(31, 21), ' ') << mono;   // B's text under A's interior
    EXPECT_EQ(screen_char(30, 60), 0xBB) << mono;
    EXPECT_EQ(screen_char(21, 3), 'A') << mono;
    if (!mono) {  // the frozen copy lies where the BIOS shows page 2 (pages 0x2000 apart)
      EXPECT_EQ(pc_read16(0xB800, 0x4000 + 2 * (80 * 45 + 7)), before[80 * 45 + 7]);
    }
    ASSERT_EQ(win_activate(b), 1);
    EXPECT_EQ(screen_snapshot(), before) << mono;
  }
}

}  // namespace
