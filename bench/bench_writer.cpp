// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of encoding frames for the host terminal: a full redraw of a busy
// 80x25 page (every cell a different glyph and attribute from its left
// neighbour), and the frame after one row of it changed, in the encodings of
// a few kinds of terminal. Prints microseconds per frame and bytes per frame.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/term/capabilities.h"
#include "platform/term/writer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Page {
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2);
  DisplayView view;
  Page() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = static_cast<uint8_t>(i * 7 / 2 + 0x20);
      cells[i + 1] = static_cast<uint8_t>(i / 2 * 13 + 0x17);
    }
    view.rows = 25;
    view.cols = 80;
    view.cells = cells.data();
  }
};

void report(const char* what, Clock::time_point start, long frames, size_t bytes) {
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(frames);
  std::printf("%-34s %9.2f us/frame %7zu bytes/frame\n", what, us, bytes);
}

WriterState on(const TermCaps& caps) {
  WriterState st;
  st.encoding = std::make_shared<const TermEncoding>(make_encoding(caps));
  return st;
}

void run(const char* name, WriterState proto) {
  Page p;
  const long frames = 4000;
  size_t bytes = 0;
  auto start = Clock::now();
  for (long n = 0; n < frames; ++n) {
    WriterState st = proto;
    bytes = writer_frame(st, p.view, 25, 80).size();
  }
  report((std::string(name) + " full redraw").c_str(), start, frames, bytes);

  WriterState st = proto;
  writer_frame(st, p.view, 25, 80);
  start = Clock::now();
  for (long n = 0; n < frames; ++n) {
    for (int c = 0; c < 80; ++c) p.cells[(12 * 80 + c) * 2] = static_cast<uint8_t>(n + c);
    bytes = writer_frame(st, p.view, 25, 80).size();
  }
  report((std::string(name) + " one row changed").c_str(), start, frames, bytes);
}

}  // namespace

int main() {
  run("16 colours, UTF-8:", WriterState{});
  TermCaps eight;
  eight.colours = 8;
  run("8 colours, UTF-8:", on(eight));
  TermCaps mono;
  mono.colours = 0;
  run("no colour, UTF-8:", on(mono));
  TermCaps line_drawing = read_terminfo("linux").value_or(TermCaps{});
  line_drawing.utf8 = false;
  run("linux, line drawing:", on(line_drawing));
  return 0;
}
