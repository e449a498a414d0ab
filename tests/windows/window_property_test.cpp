// SPDX-License-Identifier: GPL-3.0-or-later
// Long random sequences of window operations over overlapping windows. After
// every step the screen must equal what a simple painter draws from the stack
// (the original screen, then each window's frame and interior bottom to top),
// and every save buffer must hold exactly what lies under its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/windows/windows_test.h"
#include "tests/windows/window_screen.h"
#include "windows/video.h"
#include "windows/window.h"
#include "windows/window_output.h"

namespace {

// Runs the window layer and an in-memory model side by side through 600 seeded random steps, on a
// colour or a mono machine. Each step opens, raises, closes, recolours or writes to a window, or
// tries an id that is not open, and makes the same change to the model and the stack. The check
// then repaints the expected picture from the original screen and the models in stack order.
// Painting only the lower windows of that stack gives the expected save buffers.
constexpr int kRows = 25, kCols = 80;
using Screen = std::vector<uint16_t>;

uint16_t cell(uint8_t ch, uint8_t attr) { return static_cast<uint16_t>(attr << 8 | ch); }

// Row and col are 1-based inside the frame, so interior cell (r, c) lies at screen (top + r, left
// + c).
struct ModelWindow {
  int top = 0, left = 0, bottom = 0, right = 0;
  uint16_t style = 0;
  uint8_t frame_attr = 0, body_attr = 0;
  int row = 1, col = 1;
  std::vector<uint16_t> interior;  // (bottom - top - 1) x (right - left - 1)

  int in_rows() const { return bottom - top - 1; }
  int in_cols() const { return right - left - 1; }
  // With 9 interior columns, at(2, 3) is index 9 + 2 = 11.
  uint16_t& at(int r, int c) { return interior[(r - 1) * in_cols() + (c - 1)]; }

  void blank_all() { interior.assign(in_rows() * in_cols(), cell(' ', body_attr)); }
  void newline() {
    col = 1;
    // The last interior row is bottom - top - 1: for rows 2 to 6, row 3 fails 4 < 4, so the text
    // scrolls and the cursor stays there.
    if (row + 1 < bottom - top) {
      ++row;
      return;
    }
    // Rotation brings the old top row to the end, where it is blanked in the current colours.
    std::rotate(interior.begin(), interior.begin() + in_cols(), interior.end());
    std::fill(interior.end() - in_cols(), interior.end(), cell(' ', body_attr));
  }
  void put(char ch) {
    if (ch == '\n') return newline();
    at(row, col) = cell(static_cast<uint8_t>(ch), body_attr);
    // Wrapping is eager: filling the last column moves on at once, so filling the bottom-right
    // cell scrolls without waiting for another character.
    if (col + 1 < right - left) {
      ++col;
    } else {
      newline();
    }
  }
};

void paint(Screen& s, const ModelWindow& w) {
  const auto& g = kCp437FrameGlyphs[w.style];
  auto set = [&](int r, int c, uint8_t ch) { s[r * kCols + c] = cell(ch, w.frame_attr); };
  for (int c = w.left + 1; c < w.right; ++c) {
    set(w.top, c, g[1]);
    set(w.bottom, c, g[1]);
  }
  for (int r = w.top + 1; r < w.bottom; ++r) {
    set(r, w.left, g[3]);
    set(r, w.right, g[3]);
  }
  set(w.top, w.left, g[0]);
  set(w.top, w.right, g[2]);
  set(w.bottom, w.left, g[4]);
  set(w.bottom, w.right, g[5]);
  for (int r = 1; r <= w.in_rows(); ++r)
    for (int c = 1; c <= w.in_cols(); ++c)
      s[(w.top + r) * kCols + w.left + c] = w.interior[(r - 1) * w.in_cols() + (c - 1)];
}

class WindowProperty : public WindowsTest, public ::testing::WithParamInterface<std::tuple<bool, unsigned>> {
 protected:
  std::map<WindowId, ModelWindow> model;
  // Holds each open id once, the same ids that key the model.
  std::vector<WindowId> stack;  // bottom to top
  Screen original;
  std::mt19937 rng;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // Paints only the lowest windows of the stack, so painted(k) is the screen as it lies beneath
  // stack[k].
  Screen painted(size_t windows) const {
    Screen s = original;
    for (size_t i = 0; i < windows; ++i) paint(s, model.at(stack[i]));
    return s;
  }

  void check(const std::string& step) {
    ASSERT_EQ(current_window, stack.empty() ? 0 : stack.back()) << step;
    std::vector<WindowId> chain;
    // The below links run from the top window down to 0, so inserting at the front gives the
    // stack's bottom-to-top order.
    for (WindowId i = current_window; i != 0; i = window_table[i].below) chain.insert(chain.begin(), i);
    ASSERT_EQ(chain, stack) << step;
    const Screen expect = painted(stack.size());
    const Screen actual = screen_snapshot();
    for (size_t i = 0; i < expect.size(); ++i)
      ASSERT_EQ(actual[i], expect[i]) << step << ": cell " << i / kCols << "," << i % kCols;
    for (size_t k = 0; k < stack.size(); ++k) {
      const WindowRecord& rec = window_table[stack[k]];
      const Screen under = painted(k);
      const int width = rec.right - rec.left + 1;
      for (int r = rec.top; r <= rec.bottom; ++r)
        for (int c = rec.left; c <= rec.right; ++c) {
          // A save buffer holds the whole rectangle, frame included, row by row, two bytes a cell
          // with the character first. In a window 11 wide, the cell one row down and two across
          // starts at byte (11 + 2) * 2 = 26.
          const int i = ((r - rec.top) * width + (c - rec.left)) * 2;
          const uint16_t saved = static_cast<uint16_t>(rec.save_buffer[i] | rec.save_buffer[i + 1] << 8);
          ASSERT_EQ(saved, under[r * kCols + c]) << step << ": buffer of " << stack[k] << " at " << r << "," << c;
        }
    }
  }

  void open_one() {
    // Bottom is at least top + 2, and right at least left + 2, which leaves one interior cell or
    // more.
    const int top = pick(0, kRows - 3), bottom = pick(top + 2, std::min(kRows - 1, top + 12));
    const int left = pick(0, kCols - 3), right = pick(left + 2, std::min(kCols - 1, left + 40));
    const int fg = pick(0, 15), bg = pick(0, 7);
    const int style = pick(0, 4);
    // The model keeps only the style, so a border given with or without the added 16 must draw the
    // same frame.
    const int border = pick(0, 1) ? style + 16 : style;
    const WindowId w = win_open(static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                                static_cast<int16_t>(right), static_cast<int16_t>(fg), static_cast<int16_t>(bg),
                                static_cast<int16_t>(border));
    ASSERT_GT(w, 0);
    ModelWindow mw;
    mw.top = top;
    mw.left = left;
    mw.bottom = bottom;
    mw.right = right;
    mw.style = static_cast<uint16_t>(style);
    mw.frame_attr = mw.body_attr = static_cast<uint8_t>(bg * 16 + fg);
    mw.blank_all();
    model[w] = mw;
    stack.push_back(w);
  }

  void raise(WindowId w) {
    // The id must be on the stack, since erasing the end iterator is undefined.
    stack.erase(std::find(stack.begin(), stack.end(), w));
    stack.push_back(w);
  }
};

TEST_P(WindowProperty, ScreenAndBuffersMatchThePainter) {
  const auto [mono, seed] = GetParam();
  boot(mono ? mono_settings() : test_settings());
  video_init();
  ASSERT_EQ(video_state.video_class, mono ? VIDEO_MONO : VIDEO_COLOUR);
  rng.seed(seed);
  fill_screen_pattern();
  original = screen_snapshot();

  for (int step = 0; step < 600; ++step) {
    const int op = pick(0, 9);
    std::string what = std::to_string(step) + " op " + std::to_string(op);
    // With 12 windows open, ops 0 and 1 fall through to activation; with none open, ops 2 to 8
    // fall through to the last branch.
    if (op <= 1 && stack.size() < 12) {
      open_one();
    } else if (op <= 3 && !stack.empty()) {
      const WindowId w = stack[pick(0, static_cast<int>(stack.size()) - 1)];
      ASSERT_EQ(win_activate(w), 1) << what;
      raise(w);
    } else if (op == 4 && !stack.empty()) {
      const WindowId w = stack[pick(0, static_cast<int>(stack.size()) - 1)];
      // Raising first lets pop_back remove a window from any depth, and the model must shrink
      // before the call because win_close is expected to return the new top id, or 0.
      raise(w);
      stack.pop_back();
      model.erase(w);
      ASSERT_EQ(win_close(w), stack.empty() ? 0 : stack.back()) << what;
    } else if (op <= 7 && !stack.empty()) {
      std::string text;
      const int n = pick(1, 60);
      // Space is left out, so a written character never looks like a blank cell.
      for (int i = 0; i < n; ++i) text += pick(0, 9) == 0 ? '\n' : static_cast<char>(pick('!', '~'));
      win_puts(text.c_str());
      for (char ch : text) model[stack.back()].put(ch);
    } else if (op == 8 && !stack.empty()) {
      const WindowId w = stack[pick(0, static_cast<int>(stack.size()) - 1)];
      const int fg = pick(0, 15), bg = pick(0, 7);
      win_set_colour(w, static_cast<int16_t>(fg), static_cast<int16_t>(bg));
      // Cells already written and the frame keep their colours; only later text and scrolled-in
      // blanks use the new ones. The stack is untouched, so recolouring must not raise the window.
      model[w].body_attr = static_cast<uint8_t>(bg * 16 + fg);
    } else {
      // Operations on windows that are not open change nothing.
      const WindowId bad = static_cast<WindowId>(pick(0, 1) ? pick(1, 49) : pick(50, 120));
      // An id from 1 to 49 may happen to be open; the step then only repeats the check.
      if (model.count(bad) == 0) {
        ASSERT_EQ(win_activate(bad), 0) << what;
        ASSERT_EQ(win_close(bad), 0) << what;
      }
    }
    check(what);
    // A failed ASSERT inside check or open_one returns from that helper alone, so the loop has to
    // stop here.
    if (HasFatalFailure()) return;
  }
}

// Two machines by three fixed seeds give six runs, with names such as mono_seed7.
INSTANTIATE_TEST_SUITE_P(Seeds, WindowProperty, ::testing::Combine(::testing::Bool(), ::testing::Values(1u, 7u, 2024u)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "mono" : "colour") + "_seed" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
