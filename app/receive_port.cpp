// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/receive_port.h"

#include <cstddef>

#include "app/dialog_field.h"
#include "app/run_state.h"
#include "app/screen_layout.h"
#include "platform/console/console.h"
#include "windows/window.h"
#include "windows/window_output.h"

// Ties the COM number and its modem-status address together in the run state, so both change or
// neither does. The dialog only collects a number; receive_port_choose checks it, and a refused
// entry leaves the earlier port in place.
const std::array<uint16_t, 4> receive_port_table = {0x3FE, 0x2FE, 0x3EE, 0x2EE};

bool receive_port_choose(RunState& run, int16_t com_number) {
  if (com_number < 1 || com_number > 4) return false;
  run.rx_port = receive_port_table[static_cast<std::size_t>(com_number - 1)];
  run.rx_port_number = com_number;
  return true;
}

void receive_port_dialog(RunState& run) {
  const WindowId dialog = win_open_at(PORT_DIALOG);
  win_activate(dialog);
  win_printf("    You are currently set up for Com port number %i.", run.rx_port_number);
  win_printf("\n");
  win_printf("\n  Please specify Com port number 1,2,3, or 4. -->  ");
  int16_t number = 0;
  // Without a port rx_port stays 0, and transmit_step opens this dialog again after the next key.
  if (con_scan_int(&number, dialog_field_cells())) receive_port_choose(run, number);
  win_close(dialog);
}
