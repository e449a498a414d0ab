// The status window's one line: the speed, the program's name and version.
#pragma once

struct TransceiveState;

// Prints the status line with speed_wpm into the active window.
void status_line_print(const TransceiveState& ts);

// Clears the status window, prints the line there, and leaves the receive
// window active.
void status_refresh(const TransceiveState& ts);
