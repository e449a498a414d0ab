// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/machine.h"

#include <cassert>

#include "platform/net/net_keyer.h"
#include "platform/output/transcript.h"
#include "platform/pit/pit.h"
#include "platform/process/interrupt.h"
#include "platform/process/process.h"
#include "platform/serial/serial_ports.h"
#include "platform/serial/sim_state.h"
#include "platform/term/terminal.h"
#include "platform/video/video_hardware.h"

namespace {
// Builds the devices, wires them together with callbacks and owns the one installed machine. The
// callbacks hold a plain pointer to the machine, which stays good because it lives on the heap and
// can be neither copied nor moved. Teardown follows the order written in the destructor, not that
// of the members, since devices call into one another.
std::unique_ptr<Machine> g_machine;
}

Machine::Machine(const MachineSettings& s) : settings(s), clock(s.clock, s.pass_ns) {}

void Machine::idle() {
  interrupt_poll();
  if (present) present();
}

Machine::~Machine() {
  // Lines first (nothing left keyed), then sound and the transcript, then the screen.
  keyer.reset();
  serial.reset();
  pit.reset();
  // Closed here, ahead of the screen, but destroyed later with the members; its second close then
  // returns at once.
  if (transcript) transcript->close();
  terminal.reset();
  video.reset();
}

std::unique_ptr<Machine> make_machine(const MachineSettings& settings) {
  auto m = std::make_unique<Machine>(settings);
  m->video = std::make_unique<VideoHardware>(settings.video, m->ports);
  m->pit = make_pit(m->clock, m->ports, settings.audio, settings.sidetone_hz, settings.rx_monitor_hz);
  // The monitor side tone follows the simulated interface's key line (DTR of
  // COM4, also when COM4 is a host device).
  Machine* mp = m.get();
  auto sim = make_sim_interface(
      m->clock, settings.rx, settings.record_path,
      [mp](bool down, int64_t at_ns) {
        // The pit is looked up at each call, not captured. Serial goes before it in the
        // destructor, so a key change during that teardown still finds it.
        if (mp->pit) speaker_monitor_key(*mp->pit, down, at_ns);
      },
      settings.ptt.rts);
  // The receive monitor follows the line the receiver reads, whatever it is wired to.
  if (settings.rx_monitor_hz > 0) {
    // Must be set before sim is moved into the serial ports below.
    sim->on_rx = [mp](bool down, int64_t at_ns) {
      if (mp->pit) speaker_monitor_rx(*mp->pit, down, at_ns);
    };
  }
  m->serial = make_serial_ports(m->clock, m->ports, settings.com, std::move(sim), settings.ptt);
  m->keyboard.bell = [mp](uint64_t count) { mp->video->bells += static_cast<uint32_t>(count); };
  // The keyer keeps a reference to the keyboard and takes its socket out of wake_fds when it goes,
  // so the keyboard must outlive it.
  if (settings.keyer.on) m->keyer = make_net_keyer(settings.keyer, m->keyboard);
  m->key_idle = [mp] {
    if (mp->keyer) net_keyer_poll(*mp->keyer);
    if (mp->present) mp->present();
  };
  if (!settings.transcript_path.empty()) {
    if (auto e = transcript_open(settings.transcript_path, m->transcript)) {
      // Throwing destroys m, so the devices built so far are torn down too.
      throw SettingsError{"WAVEQUIVER_TRANSCRIPT=" + settings.transcript_path + ": " + *e};
    }
  }
  return m;
}

std::optional<std::string> attach_terminal(Machine& m, const TerminalChoice& choice) {
  // The terminal is given addresses of the machine's own members, so it has to go before they do.
  return open_terminal(TerminalHost{&m.keyboard, &m.clock, m.video.get(), &m.present}, choice, m.terminal);
}

Machine& machine() {
  assert(g_machine && "no machine installed");
  return *g_machine;
}

bool machine_installed() { return g_machine != nullptr; }

void install_machine(std::unique_ptr<Machine> m) {
  // The old machine goes while the new one, already built by the caller, waits in m;
  // machine_installed() is false meanwhile.
  g_machine.reset();
  interrupt_reset();
  g_machine = std::move(m);
  set_exit_teardown(uninstall_machine);
}

// With no machine installed this does nothing, so a repeated call is fine.
void uninstall_machine() { g_machine.reset(); }
