// SPDX-License-Identifier: GPL-3.0-or-later
// The "%i" line of a dialog is shown in the cells left on the prompt's row,
// from the output cursor up to the current window's right frame, and nowhere else.
#pragma once

#include <cstdint>

#include "windows/video.h"

inline uint8_t dialog_field_cells() {
  const int cells = int{video_state.out_cols} - int{video_state.out_col};
  return static_cast<uint8_t>(cells < 1 ? 1 : cells > 255 ? 255 : cells);
}
