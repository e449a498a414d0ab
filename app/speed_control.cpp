// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/speed_control.h"

#include <cstddef>

#include "app/dialog_field.h"
#include "app/screen_layout.h"
#include "app/status_line.h"
#include "app/transceive_state.h"
#include "platform/console/console.h"
#include "windows/window.h"
#include "windows/window_output.h"

// Most entries are 1200 / speed rounded; 7, 9 and 33 to 37, 42 and 49 are not,
// and the table is what the sender and receiver have always used.
const std::array<std::array<uint8_t, 10>, 6> speed_table = {{
    {0, 0, 0, 0, 0, 240, 200, 172, 150, 134},
    {120, 109, 100, 92, 86, 80, 75, 71, 67, 63},
    {60, 57, 55, 52, 50, 48, 46, 44, 43, 41},
    {40, 39, 38, 37, 36, 35, 34, 33, 32, 31},
    {30, 29, 28, 28, 27, 27, 26, 26, 25, 25},
    {24, 24, 23, 0, 0, 0, 0, 0, 0, 0},
}};

// Turns words per minute into dit and dah lengths by table, and lets the operator change the speed
// by a step or a dialog. Both store the speed, look up the timing and redraw the status line
// before setting the key. Clamping applies to the table index alone: a stored 60 is displayed as
// 60 but timed with the 23 ticks of 52.
int16_t speed_dit_ticks(int16_t speed_wpm) {
  int16_t held = speed_wpm < 5 ? int16_t{5} : speed_wpm > 52 ? int16_t{52} : speed_wpm;
  return speed_table[static_cast<std::size_t>(held / 10)][static_cast<std::size_t>(held % 10)];
}

// A dah is three dits, so 20 wpm gives 60 and 180 ticks.
void speed_table_lookup(TransceiveState& ts) {
  ts.dit_ticks = speed_dit_ticks(ts.speed_wpm);
  ts.dah_ticks = static_cast<int16_t>(3 * ts.dit_ticks);
}

void speed_step(TransceiveState& ts, uint8_t key) {
  ts.speed_wpm = static_cast<int16_t>(key == '-' ? ts.speed_wpm - 1 : ts.speed_wpm + 1);
  speed_table_lookup(ts);
  status_refresh(ts);
  ts.key = '[';
}

void speed_dialog(TransceiveState& ts) {
  const WindowId dialog = win_open_at(SPEED_DIALOG);
  win_activate(dialog);
  win_printf("\n  Enter a speed between 5 and 52 words/minute. --> ");
  con_scan_int(&ts.speed_wpm, dialog_field_cells());
  speed_table_lookup(ts);
  // Closed before the refresh, so that status_refresh decides last which window is active.
  win_close(dialog);
  status_refresh(ts);
  ts.key = '[';
}
