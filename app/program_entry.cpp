// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_entry.h"

#include "app/calibration.h"
#include "app/config_file.h"
#include "app/transceive.h"
#include "morse/speaker.h"
#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"
#include "platform/pc.h"
#include "windows/video.h"

namespace {

// The start screen, one line end after each row: rows 1-3 empty, the banner
// box of asterisks, the two choices and the prompt, rows 13-14 empty.
constexpr const char* kStartScreen =
    "\n"
    "\n"
    "\n"
    "        ***************************************************************\n"
    "        *     This is the CW RECEIVE/XMIT program for the TRV-410     *\n"
    "        ***************************************************************\n"
    "\n"
    "                        A. Transmit/Receive Morse Code\n"
    "\n"
    "                        X. Configuration Speed Test   \n"
    "\n"
    "                        Select A, or X. \n"
    "\n"
    "\n";

}  // namespace

void draw_start_screen() {
  con_text_background(1);
  con_clear_screen();
  con_text_colour(15);
  con_write(kStartScreen);
}

void program_start(RunState& run) {
  run.delay_count = BUILT_IN_DELAY_COUNT;
  // The receiver's pass count is worked out from the built-in delay count,
  // before the file is read, so it never follows the file.
  run.rx_delay_count = rx_delay_count_for(run.delay_count);
  run.rx_port = 0;
  run.sidetone_hz = START_SPEAKER_HZ;
  video_init();
  run.rx_port_number = 0;
  speaker_on(START_SPEAKER_HZ);

  load_configuration(run);
  draw_start_screen();
}

void load_configuration(RunState& run) {
  if (const auto loaded = config_file_load(run.delay_count)) {
    run.delay_count = *loaded;
  } else {
    con_write(CONFIG_MISSING_MESSAGE);
  }
}

uint8_t start_menu_choice() {
  for (;;) {
    const uint8_t key = kb_getch();
    if (key == 'A' || key == 'a' || key == 'X' || key == 'x') return key;
  }
}

void program_entry() {
  RunState run;
  program_start(run);
  const uint8_t choice = start_menu_choice();
  if (choice == 'X' || choice == 'x') timing_calibration(run);
  transceive_mode(run);
}
