// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc.h"

#include <time.h>

#include <new>

#include "platform/machine.h"
#include "platform/net/net_keyer.h"
#include "platform/output/transcript.h"
#include "platform/pit/pit.h"
#include "platform/process/interrupt.h"
#include "platform/serial/ptt.h"
#include "platform/serial/serial_ports.h"
#include "platform/serial/sim_state.h"
#include "platform/video/video_hardware.h"

// Gives the program its PC: waits, ports, memory, keys, sound and the transcript, all reached
// through the one installed machine. run_on_machine installs it, runs the body and takes it away
// again, so calls that go straight to machine() belong inside the body. Settings that make no
// machine come back as a message and the body is not run. Waits and key reads poll for an
// interrupt first, which is where a break can end the program.
std::optional<std::string> run_on_machine(const MachineSettings& settings, const std::function<void()>& body) {
  try {
    install_machine(make_machine(settings));
  } catch (const SettingsError& e) {
    return e.message;
  }
  body();
  uninstall_machine();
  return std::nullopt;
}

void tick_wait(uint16_t ticks, uint16_t passes) {
  // Between two elements: a break or hang-up ends the program here, and after
  // a stop and continue the lines go back up for this element.
  interrupt_poll();
  if (machine().clock.tick_wait(ticks, passes)) interrupt_poll();  // cut short: the program ends here
}

// Holds the caller until PTT is ready for the character. before_character() is asked again after
// each wait and only an empty answer lets the caller go on, so a lead that starts anew during a
// stop is waited out too.
void key_line_ready(uint8_t marks) {
  Machine& m = machine();
  if (!m.serial || !m.serial->ptt) return;
  for (;;) {
    interrupt_poll();  // a stop in the lead: PTT comes up again with a new one
    const auto when = m.serial->ptt->before_character(marks);
    if (!when) return;
    if (m.clock.pause_until(*when)) interrupt_poll();  // cut short: the program ends here
  }
}

void ptt_hold(bool on) {
  Machine& m = machine();
  if (m.serial && m.serial->ptt) m.serial->ptt->hold(on);
}

// idle() comes before the clock is read, so a loop that only watches the time still lets the
// machine do its idle work. The count wraps after 2^32 ms, about 49.7 days.
uint32_t clock_ms() {
  Machine& m = machine();
  m.idle();
  return static_cast<uint32_t>(m.clock.now_ns() / 1'000'000);
}

uint8_t port_read(uint16_t port) {
  Machine& m = machine();
  m.clock.note_io(false);
  return m.ports.read(port);
}

void port_write(uint16_t port, uint8_t value) {
  Machine& m = machine();
  m.clock.note_io(true);
  m.ports.write(port, value);
}

VideoHardware& pc_video() { return *machine().video; }

uint8_t* pc_memory(uint16_t segment, uint16_t offset) { return &pc_video().memory[pc_linear(segment, offset)]; }

uint8_t pc_read8(uint16_t segment, uint16_t offset) { return *pc_memory(segment, offset); }

void pc_write8(uint16_t segment, uint16_t offset, uint8_t value) { *pc_memory(segment, offset) = value; }

// Low byte first: 0x34 then 0x12 reads as 0x1234. The second byte is the next in memory, with no
// wrap of offset to 0.
uint16_t pc_read16(uint16_t segment, uint16_t offset) {
  const uint8_t* p = pc_memory(segment, offset);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void pc_write16(uint16_t segment, uint16_t offset, uint16_t value) {
  uint8_t* p = pc_memory(segment, offset);
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

uint8_t* video_text_cell(uint8_t page, uint16_t row, uint16_t col) {
  return video_text_cell(pc_video(), page, row, col);
}

// Every keyboard call is an idle point: a pending break or hang-up ends the
// program there, and the network keyer's datagrams are taken in.
bool kb_hit() {
  interrupt_poll();
  Machine& m = machine();
  return keyboard_hit(m.keyboard, m.key_idle);
}

uint8_t kb_getch() {
  interrupt_poll();
  Machine& m = machine();
  return keyboard_getch(m.keyboard, m.key_idle);
}

uint8_t kb_discard_and_getch() {
  interrupt_poll();
  Machine& m = machine();
  return keyboard_discard_and_getch(m.keyboard, m.key_idle);
}

KeyRead kb_read() {
  interrupt_poll();
  Machine& m = machine();
  return keyboard_read(m.keyboard, m.key_idle);
}

bool kb_queue_keyer(uint8_t tag, uint8_t value) { return machine().keyboard.push(Keyboard::keyer(tag, value)); }

void kb_flush() { keyboard_flush(machine().keyboard); }

KeyerListener::KeyerListener(std::function<void(const KeyerRequest&)> handler) {
  Machine& m = machine();
  if (!m.keyer) return;
  m.keyer->listener = std::move(handler);
  listening_ = true;
}

// Clears the handler only if this object set it, so that it is not called once its owner is gone.
// The machine may already be uninstalled by then.
KeyerListener::~KeyerListener() {
  if (listening_ && machine_installed() && machine().keyer) machine().keyer->listener = nullptr;
}

void keyer_reply(std::string_view text) {
  Machine& m = machine();
  if (m.keyer) net_keyer_reply(*m.keyer, text);
}

void speaker_sidetone(int hz) {
  Machine& m = machine();
  // With a sidetone setting of 0, no hz is passed on.
  if (m.settings.sidetone_hz > 0 && m.pit) speaker_sidetone_set(*m.pit, hz);
}

void speaker_sidetone_default() {
  Machine& m = machine();
  if (m.pit) speaker_sidetone_set(*m.pit, m.settings.sidetone_hz);
}

KeyWaitWithoutBreak::KeyWaitWithoutBreak() { keyboard_break_off(machine().keyboard); }

KeyWaitWithoutBreak::~KeyWaitWithoutBreak() {
  if (machine_installed()) keyboard_break_on(machine().keyboard);  // else torn down inside the wait
}

// heap_allocations_left is a budget: 0 refuses, a positive count drops by one per call, a negative
// one sets no limit. With 2, two calls go through and the third gets null. Blocks come zeroed, and
// a real shortage gives null too.
uint8_t* heap_alloc(size_t bytes) {
  if (machine_installed()) {
    int64_t& left = machine().heap_allocations_left;
    if (left == 0) return nullptr;
    if (left > 0) --left;
  }
  return new (std::nothrow) uint8_t[bytes]();
}

void heap_free(uint8_t* block) { delete[] block; }

namespace {

void transcript_put(TranscriptSide side, uint8_t c) {
  Machine& m = machine();
  if (!m.transcript) return;
  timespec utc{};
  // The wall clock gives the stamp in the text; the machine's clock gives the record's interface
  // time.
  clock_gettime(CLOCK_REALTIME, &utc);
  transcript_push(*m.transcript, m.clock.now_ns(), side, c, utc.tv_sec);
}

}  // namespace

void transcript_received(uint8_t c) { transcript_put(TranscriptSide::rx, c); }
void transcript_sent(uint8_t c) { transcript_put(TranscriptSide::tx, c); }
