// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in PC: one process-wide machine, installed at start-up.
//
// The machine only assembles: it builds each device with just what it needs
// (the clock, the port bus, its settings, a callback) and wires them together.
// The layers above reach the installed machine through platform/pc.h; only
// that face, main and the test support call machine().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/io/port_bus.h"
#include "platform/keyboard/keyboard.h"
#include "platform/settings.h"

struct SerialPorts;    // platform/serial: the four UARTs' modem registers and what they are wired to
struct Pit;            // platform/pit: timer channel 2, the speaker gate and its audio
struct VideoHardware;  // platform/video: video memory, BIOS data area, video BIOS
struct Terminal;       // platform/term: the host terminal (real runs only)
struct NetKeyer;       // platform/net: the network keyer's socket (WAVEQUIVER_KEYER)
class OutputWriter;    // platform/output: the transcript's file
// platform/term: how the screen is drawn on the host terminal
struct TerminalChoice;

struct Machine {
  explicit Machine(const MachineSettings& settings);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  MachineSettings settings;
  Clock clock;
  PortBus ports;
  Keyboard keyboard;
  std::unique_ptr<VideoHardware> video;
  std::unique_ptr<SerialPorts> serial;
  std::unique_ptr<Pit> pit;
  std::unique_ptr<Terminal> terminal;
  std::unique_ptr<NetKeyer> keyer;  // nullptr: no network keyer
  std::unique_ptr<OutputWriter> transcript;  // WAVEQUIVER_TRANSCRIPT, if set

  // Shows the screen on the host terminal if one is attached (rate-limited by
  // the presenter). Called at the platform's idle points: keyboard calls, the
  // millisecond clock, console input, and the slack of long waits.
  std::function<void()> present;
  // An idle point: a pending break or hang-up ends the program here, then
  // the screen is shown.
  void idle();
  // The keyboard's idle point: what the network keyer has received is
  // taken in, then the screen is shown.
  std::function<void()> key_idle;

  // Heap seam: when not negative, the number of allocations that still succeed.
  int64_t heap_allocations_left = -1;
};

// Builds a machine from its settings: clock, port bus, serial ports, timer and
// speaker, video. Throws SettingsError for a setting that names a file or device
// that cannot be used (the message names the variable).
std::unique_ptr<Machine> make_machine(const MachineSettings& settings);

// The installed machine. Pre: one is installed.
Machine& machine();
bool machine_installed();
// Installs m (replacing and destroying any machine before it).
void install_machine(std::unique_ptr<Machine> m);
// Tears the machine down: its destructors drop every output line, flush the
// recording and audio, and restore the terminal.
void uninstall_machine();

// Takes the terminal for the machine, drawn as choice says (made once, where
// the program starts: choose_terminal_from_environment): raw mode (no echo, no
// line editing, no signals from keys), the screen presented through m.present
// and the clock's idle hook, keys through m.keyboard.source. Gives one line
// and changes nothing when standard input or output is not a terminal, or
// the choice's error.
std::optional<std::string> attach_terminal(Machine& m, const TerminalChoice& choice);
