// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/transceive.h"

#include "app/canned_messages.h"
#include "app/network_keyer.h"
#include "app/receive_port.h"
#include "app/rx_speed.h"
#include "app/screen_layout.h"
#include "app/speed_control.h"
#include "app/status_line.h"
#include "morse/receiver.h"
#include "morse/sender.h"
#include "morse/speaker.h"
#include "morse/tracking_receiver.h"
#include "platform/console/console.h"
#include "platform/keyboard/keyboard.h"
#include "platform/pc.h"
#include "platform/process/process.h"
#include "platform/rx_line.h"
#include "windows/menu.h"
#include "windows/window.h"
#include "windows/window_output.h"

TransceiveState transceive_state;

namespace {

// The speaker gate stays open for the whole mode; the sender only changes the
// timer's frequency. Until the first element the speaker sounds above hearing.
constexpr uint16_t kEntryToneHz = START_SPEAKER_HZ;
// The tracking receiver returns after this many ticks of an idle line (about
// 150 ms), so the keyboard is looked at as often as with the fixed one.
constexpr uint16_t TRACKING_CALL_TICKS = 100;

bool is_command(uint8_t key) {
  switch (key) {
    case '[':
    case ']':
    case '{':
    case '}':
    case '-':
    case '+':
    case '/': return true;
    default: return false;
  }
}

[[noreturn]] void quit(TransceiveState& ts) {
  win_close(ts.status_window);
  win_close(ts.receive_window);
  win_close(ts.transmit_window);
  win_clear_screen();
  con_printf("\n               Thank-you for running Wavequiver!   Version 1.05\n\n");
  con_printf("               Wavequiver is a product developed and sold by:\n\n");
  con_printf("               The Wavequiver project\n");
  con_printf("               Free software for radio amateurs\n");
  program_exit(1);
}

// Reads one key; a command runs its handler, anything else is sent as Morse
// and then echoed. The five tests run in order on the key as left by the ones
// before, so a speed command (which sets the key to '[') stops the later ones.
void transmit_step(TransceiveState& ts, RunState& run) {
  win_activate(ts.transmit_window);
  const KeyRead read = kb_read();
  // What a logger queued is sent, shown or acted on, never a command.
  if (read.tag != 0) {
    keyer_step(keyer_state, ts, run, read);
    return;
  }
  ts.key = upper_case(read.code);
  if (!is_command(ts.key)) {
    send_morse_char(widened(ts.key), run.sidetone_hz, static_cast<uint16_t>(ts.dit_ticks),
                    static_cast<uint16_t>(run.delay_count));
    win_printf("%c", ts.key);
    transcript_sent(ts.key);
  }
  if (ts.key == '}') quit(ts);
  if (ts.key == '-' || ts.key == '+') speed_step(ts, ts.key);
  if (ts.key == '{' || run.rx_port == 0) receive_port_dialog(run);
  if (ts.key == ']') speed_dialog(ts);
  if (ts.key == '/') canned_message_menu(ts, run);
}

// One call of the tracking receiver: what it decodes is printed (an idle line
// prints nothing), the speed it copies goes to the status row and, once it
// moves by a twentieth, to the receive line.
void receive_tracked(TransceiveState& ts, const RunState& run, TrackingReceiver& rx, RxSpeedTold& told) {
  const auto passes = static_cast<uint16_t>(run.rx_delay_count);
  rx_speed_tell_tracked(told, run.rx_port, rx.tracker.dit(), passes);
  auto c = receive_tracking_char(rx, run.rx_port, passes, TRACKING_CALL_TICKS);
  // A sender found in the chatter of noise on audio is let go unprinted.
  if (rx_line_audio_status() && rx_tracked_found_noise(told, rx.tracker.dit())) {
    rx.tracker.reset();
    c = 0;
  }
  if (c != 0) {
    win_printf("%c", static_cast<uint8_t>(c & 0xFF));
    transcript_received(static_cast<uint8_t>(c & 0xFF));
  }
  if (rx.tracker.locked()) {
    status_rx_speed_show(ts, rx_tracked_wpm(rx.tracker.dit(), passes, static_cast<uint16_t>(run.delay_count)));
  }
  status_audio_show(ts);
}

}  // namespace

void transceive_mode(RunState& run) {
  TransceiveState& ts = transceive_state;
  ts = TransceiveState{};
  win_clear_screen();
  ts.speed_wpm = 25;
  speaker_on(kEntryToneHz);
  ts.dit_ticks = 48;
  ts.dah_ticks = static_cast<int16_t>(3 * ts.dit_ticks);
  ts.status_window = win_open_at(STATUS_WINDOW);
  ts.receive_window = win_open_at(RECEIVE_WINDOW);
  ts.transmit_window = win_open_at(TRANSMIT_WINDOW);
  ts.message_menu = menu_create(MESSAGE_MENU_COLOURS, canned_menu_items);
  win_title(ts.receive_window, "  Receive   ");
  win_title(ts.transmit_window, "  Transmit  ");
  win_activate(ts.status_window);
  status_line_print(ts);
  win_activate(ts.receive_window);
  status_audio_show(ts);
  keyer_state = KeyerState{};
  const KeyerListener keyer([](const KeyerRequest& r) { keyer_take(keyer_state, r); });

  RxSpeedTold told;
  const bool tracking = rx_line_receiver() == ReceiverSetting::tracking;
  TrackingReceiver tracker;
  for (;;) {
    // The keyboard is looked at only between receive calls; a waiting key is
    // left for the transmit step.
    while (!kb_hit() && run.rx_port != 0) {
      win_activate(ts.receive_window);
      if (tracking) {
        receive_tracked(ts, run, tracker, told);
        continue;
      }
      rx_speed_tell(told, run.rx_port, static_cast<uint16_t>(ts.dah_ticks), static_cast<uint16_t>(run.rx_delay_count));
      const auto c = receive_morse_char(run.rx_port, static_cast<uint16_t>(ts.dah_ticks),
                                        static_cast<uint16_t>(run.rx_delay_count));
      win_printf("%c", static_cast<uint8_t>(c & 0xFF));
      transcript_received(static_cast<uint8_t>(c & 0xFF));
      status_audio_show(ts);
    }
    win_printf("\n");
    do {
      transmit_step(ts, run);
    } while (ts.key != '[');
    win_printf("\n");
  }
}
