// SPDX-License-Identifier: GPL-3.0-or-later
// The face of the stand-in PC: what the program reaches on the installed
// machine, as plain functions. This file and main are the only ones that ask
// for the installed machine; every device below it is built on what it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard/keyboard.h"
#include "platform/line/rx_source.h"
#include "platform/net/keyer_protocol.h"

struct MachineSettings;
struct VideoHardware;

// Builds a machine from settings, installs it in place of any other, runs body
// on it and tears it down: for work that needs the stand-in PC but no session
// at the terminal (reading a recording back). When a setting names a file or
// device that cannot be used, gives the message (it names the variable) and
// body does not run.
std::optional<std::string> run_on_machine(const MachineSettings& settings, const std::function<void()>& body);

// The busy-wait countdown on the installed machine's clock: ticks x passes
// passes, a count of 0 meaning 65536.
void tick_wait(uint16_t ticks, uint16_t passes);
// The millisecond clock: interface time in whole milliseconds, truncated, 32 bits.
uint32_t clock_ms();

// The key line under PTT (WAVEQUIVER_PTT=rts). A character with `marks`
// key-down elements is about to be keyed: returns once its first element may
// go down, at once unless PTT must go up first and wait out its lead. Without
// PTT it returns at once and does nothing. A break or hang-up in the lead ends
// the program, as in tick_wait.
void key_line_ready(uint8_t marks);
// PTT held on by request (a logger's), or let go to follow the key again.
void ptt_hold(bool on);

// The installed machine's port bus.
uint8_t port_read(uint16_t port);
void port_write(uint16_t port, uint8_t value);

// The installed machine's memory at segment:offset (always in bounds for at
// least two bytes).
uint8_t* pc_memory(uint16_t segment, uint16_t offset);
uint8_t pc_read8(uint16_t segment, uint16_t offset);
void pc_write8(uint16_t segment, uint16_t offset, uint8_t value);
// Little-endian 16-bit load and store, as the CPU does them.
uint16_t pc_read16(uint16_t segment, uint16_t offset);
void pc_write16(uint16_t segment, uint16_t offset, uint16_t value);
// The cell at (row, col) of a text page (see video_text_cell in video_hardware.h).
uint8_t* video_text_cell(uint8_t page, uint16_t row, uint16_t col);
// The installed machine's video hardware, for the BIOS and console services.
VideoHardware& pc_video();

// The keyboard services on the installed machine's keyboard; the screen is
// shown before a key is waited for, and what the network keyer received is
// taken in at each of them.
// Is a key, or a word of the network keyer, waiting? Does not take it.
bool kb_hit();
// Waits for a typed key and reads one byte of it, without echo; the network
// keyer's words stay queued.
uint8_t kb_getch();
// Discards every waiting typed key, then waits for a fresh one and reads its first byte.
uint8_t kb_discard_and_getch();
// Waits for whatever is first in the queue, typed key or network keyer's word.
KeyRead kb_read();
// Queues a word of the network keyer (keyboard.h) behind what waits; a full
// queue refuses it with the bell, as it does a typed key. Gives whether it was taken.
bool kb_queue_keyer(uint8_t tag, uint8_t value);
// Discards everything waiting, typed or queued by the network keyer.
void kb_flush();

// The network keyer (WAVEQUIVER_KEYER). While a listener lives, every
// request received is handed to it at the keyboard's idle points (it may
// queue words and send replies there, nothing more); with none, what comes
// is dropped. Without a network keyer these do nothing.
class KeyerListener {
 public:
  KeyerListener() = default;
  explicit KeyerListener(std::function<void(const KeyerRequest&)> handler);
  ~KeyerListener();
  KeyerListener(const KeyerListener&) = delete;
  KeyerListener& operator=(const KeyerListener&) = delete;

 private:
  bool listening_ = false;
};
// Sends text and a line end to whoever last asked the keyer for a reply.
void keyer_reply(std::string_view text);

// The audible monitor side tone at hz from now on, 0 silencing it; only
// where the operator has turned one on (WAVEQUIVER_SIDETONE), so that no
// request sounds a tone on a sound card the operator kept silent.
void speaker_sidetone(int hz);
// The side tone back at its setting.
void speaker_sidetone_default();
// Key waits made while one lives are without break handling: Ctrl-C is an
// ordinary key there (code 3); in every other wait it ends the program.
struct KeyWaitWithoutBreak {
  KeyWaitWithoutBreak();
  ~KeyWaitWithoutBreak();
  KeyWaitWithoutBreak(const KeyWaitWithoutBreak&) = delete;
  KeyWaitWithoutBreak& operator=(const KeyWaitWithoutBreak&) = delete;
};

// The transcript (WAVEQUIVER_TRANSCRIPT), when there is one, gets c as
// received or as sent; it never waits on the file.
void transcript_received(uint8_t c);
void transcript_sent(uint8_t c);

// Heap allocation with the machine's failure seam: null when the heap is out.
uint8_t* heap_alloc(size_t bytes);
void heap_free(uint8_t* block);
