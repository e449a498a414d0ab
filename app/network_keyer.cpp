// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/network_keyer.h"

#include <algorithm>

#include "app/speed_control.h"
#include "app/status_line.h"
#include "morse/sender.h"
#include "windows/window_output.h"

// Logger requests become tagged entries in the type-ahead queue through keyer_take, and keyer_step
// carries each one out when its turn comes. Reply texts wait in a deque beside the queue, each
// with one KEYER_REPLY entry as its marker, so both must keep the same order. Abort, PTT and tone
// bypass the queue and act at once.
KeyerState keyer_state;

namespace {

using Kind = KeyerRequest::Kind;

void queue_reply(KeyerState& ks, std::string text) {
  ks.replies.push_back(std::move(text));
  // If the queue refuses the marker, the text is taken back out; left behind, it would be sent for
  // the next reply's marker.
  if (!kb_queue_keyer(KEYER_REPLY, 1)) ks.replies.pop_back();
}

// Abort and reset: nothing more is sent. A reply still owed is answered
// "break", as loggers expect.
void stop_sending(KeyerState& ks) {
  // One "break" answers however many replies are owed, and the test has to come before the
  // clearing below.
  if (!ks.replies.empty() || ks.armed_reply) keyer_reply("break");
  ks.replies.clear();
  ks.armed_reply.reset();
  kb_flush();
  ptt_hold(false);
}

int16_t held_speed(int wpm) { return static_cast<int16_t>(std::clamp(wpm, KEYER_SPEED_MIN_WPM, KEYER_SPEED_MAX_WPM)); }

}  // namespace

void keyer_take(KeyerState& ks, const KeyerRequest& r) {
  switch (r.kind) {
    case Kind::text:
      for (char c : r.text) kb_queue_keyer(KEYER_TEXT, static_cast<uint8_t>(c));
      // Queued behind the characters, so the reply goes out after they are sent; an empty text
      // releases it too.
      if (ks.armed_reply) {
        queue_reply(ks, std::move(*ks.armed_reply));
        ks.armed_reply.reset();
      }
      return;
    case Kind::reply_here: queue_reply(ks, r.text); return;
    case Kind::reply: ks.armed_reply = r.text; return;
    case Kind::speed: kb_queue_keyer(KEYER_SPEED, static_cast<uint8_t>(r.value)); return;
    case Kind::speed_step:
      // The sign picks the tag and the size goes in the byte: -3 becomes KEYER_SPEED_DOWN with 3.
      kb_queue_keyer(r.value > 0 ? KEYER_SPEED_UP : KEYER_SPEED_DOWN,
                     static_cast<uint8_t>(r.value > 0 ? r.value : -r.value));
      return;
    case Kind::tone: speaker_sidetone(r.value); return;
    case Kind::abort:
      if (!ks.word_mode) stop_sending(ks);
      return;
    case Kind::reset:
      stop_sending(ks);
      ks.word_mode = false;
      // Must follow stop_sending, whose flush would otherwise discard this entry.
      kb_queue_keyer(KEYER_SPEED, static_cast<uint8_t>(TransceiveState{}.speed_wpm));
      speaker_sidetone_default();
      return;
    case Kind::ptt: ptt_hold(r.value != 0); return;
    case Kind::word_mode: ks.word_mode = true; return;
  }
}

void keyer_step(KeyerState& ks, TransceiveState& ts, const RunState& run, KeyRead read) {
  switch (read.tag) {
    case KEYER_TEXT: {
      const uint8_t c = upper_case(read.code);
      send_morse_char(widened(c), run.sidetone_hz, static_cast<uint16_t>(ts.dit_ticks),
                      static_cast<uint16_t>(run.delay_count));
      win_printf("%c", c);
      break;
    }
    case KEYER_SPEED:
    case KEYER_SPEED_UP:
    case KEYER_SPEED_DOWN:
      // A step counts from the speed in force when it leaves the queue, then is held: 50 up 5
      // gives 52.
      ts.speed_wpm = read.tag == KEYER_SPEED      ? static_cast<int16_t>(read.code)
                     : read.tag == KEYER_SPEED_UP ? held_speed(ts.speed_wpm + read.code)
                                                  : held_speed(ts.speed_wpm - read.code);
      speed_table_lookup(ts);
      status_refresh(ts);
      break;
    case KEYER_REPLY:
      if (!ks.replies.empty()) {
        keyer_reply(ks.replies.front());
        ks.replies.pop_front();
      }
      break;
    default: break;
  }
  ts.key = kb_hit() ? 0 : '[';
}
