// SPDX-License-Identifier: GPL-3.0-or-later
// A small program for the end-to-end window test: overlapping windows in
// every frame style, titles, output in several colours and the canned-message
// menu, on the real terminal. Prints the menu's result into the top window,
// then ends (status 0) at the next key.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/keyboard/keyboard.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/process/process.h"
#include "platform/settings.h"
#include "platform/term/terminal.h"
#include "windows/menu.h"
#include "windows/video.h"
#include "windows/window.h"
#include "windows/window_output.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "wq_window_demo: %s\n", what);
  program_exit(1);
}

}  // namespace

int main() {
  MachineSettings settings;
  if (auto error = parse_settings([](const char* name) { return std::getenv(name); }, settings)) {
    fail(error->c_str());
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) fail("needs a terminal");
  std::unique_ptr<Machine> built;
  try {
    built = make_machine(settings);
  } catch (const SettingsError& e) {
    fail(e.message.c_str());
  }
  install_machine(std::move(built));
  if (auto error = attach_terminal(machine(), choose_terminal_from_environment())) fail(error->c_str());

  video_init();
  win_clear_screen();

  const WindowId a = win_open(1, 1, 7, 30, 15, 1, 18);  // double line, at once
  win_title(a, "  Double  ");
  win_printf("white on blue\n");
  win_set_colour(a, 14, 1);
  win_printf("yellow\n");
  win_set_colour(a, 12, 1);
  win_printf("light red");

  const WindowId b = win_open(4, 25, 11, 55, 0, 7, 17);  // single line, over a's right edge
  win_printf("black on grey");
  const WindowId c = win_open(13, 45, 21, 75, 14, 2, 19);  // double vertical, single horizontal
  win_title(c, " Tees ");
  win_printf("yellow on green");
  const WindowId d = win_open(16, 2, 22, 30, 15, 4, 20);  // single vertical, double horizontal
  win_printf("white on red");
  const WindowId e = win_open(1, 60, 5, 78, 0, 3, 16);  // style 0: blank frame cells
  win_printf("style 0");
  const WindowId f = win_open(20, 40, 23, 70, 15, 5, 2);  // double line, opening animation
  win_printf("exploded");
  (void)b;
  (void)d;
  (void)e;
  (void)f;

  win_activate(a);  // raise a back over b
  const MenuId menu = menu_create(11, 1, 1, 15, " CQ , CQ DX , Equipment , QTH , Message 1 , Message 2 ");
  const int16_t chosen = menu_run(menu, 8, 20, 1);
  win_printf("\nChose %d", chosen);
  win_activate(c);
  win_printf("\nnow on top");
  kb_getch();
  program_exit(0);
}
