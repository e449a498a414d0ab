#include "app/status_line.h"

#include "app/transceive.h"
#include "windows/window.h"
#include "windows/window_output.h"

void status_line_print(const TransceiveState& ts) {
  win_printf(" Speed = %i                      Wavequiver                      Version 1.05",
             ts.speed_wpm);
}

void status_refresh(const TransceiveState& ts) {
  win_clear(ts.status_window);
  win_activate(ts.status_window);
  status_line_print(ts);
  win_activate(ts.receive_window);
}
