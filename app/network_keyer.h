// SPDX-License-Identifier: GPL-3.0-or-later
// What loggers ask of the network keyer, in transceive mode. Their text is
// queued among the typed keys (the same type-ahead, its limit and its bell)
// and sent and shown by the transmit step as a typed key is, upper-cased,
// but never taken as a command; speeds are set as the speed commands set
// them, within 5 to 52 wpm. An abort empties the queue; the character on
// the key is finished and nothing after it is sent.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "app/run_state.h"
#include "app/transceive_state.h"
#include "platform/pc.h"

struct KeyerState {
  bool word_mode = false;                  // aborts are ignored until a reset
  std::optional<std::string> armed_reply;  // to answer once the next text is sent
  std::deque<std::string> replies;         // answers waiting for their place in the queue
};

// The keyer state of the run.
extern KeyerState keyer_state;

// Takes one request, at a keyboard idle point: queues its words, or acts at
// once (abort, reset, PTT, word mode). Touches no window.
void keyer_take(KeyerState& ks, const KeyerRequest& r);

// The transmit step for a word the keyer queued (read.tag is not 0): a
// character is sent and then shown, a speed set and shown in the status
// line, a reply sent. Once nothing more waits the key is set to '[', so
// transceive mode goes back to receiving.
void keyer_step(KeyerState& ks, TransceiveState& ts, const RunState& run, KeyRead read);
