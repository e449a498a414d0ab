// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh windows layer: every save buffer, the shadow screen and the menu
// table given back, and windows_state as before video_init. The program never
// gives these back; a test run does with each fresh machine, so each starts
// clean and the sanitizers see no leak.
#pragma once

void reset_windows_state();
