// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/windows/windows_reset.h"

#include "platform/pc.h"
#include "windows/windows_state.h"

// Frees the heap blocks windows_state points to before overwriting it, because the assignment
// discards the only pointers used here.
void reset_windows_state() {
  WindowsState& s = windows_state;
  for (WindowRecord& rec : s.windows) heap_free(rec.save_buffer);
  heap_free(s.video.shadow_screen);
  heap_free(reinterpret_cast<uint8_t*>(s.menu_table));
  s = WindowsState{};
}
