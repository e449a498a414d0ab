#include "platform/machine.h"

#include <cassert>

#include "platform/pit/pit.h"
#include "platform/serial/serial_ports.h"
#include "platform/term/terminal.h"
#include "platform/video/video_hardware.h"

namespace {
std::unique_ptr<Machine> g_machine;
}

Machine::Machine(const MachineSettings& s) : settings(s), clock(s.clock, s.pass_ns) {}

Machine::~Machine() {
  // Lines first (nothing left keyed), then sound, then the screen.
  serial.reset();
  pit.reset();
  terminal.reset();
  video.reset();
}

std::unique_ptr<Machine> make_machine(const MachineSettings& settings) {
  auto m = std::make_unique<Machine>(settings);
  m->video = make_video_hardware(*m);
  m->pit = make_pit(*m);
  m->serial = make_serial_ports(*m);
  return m;
}

Machine& machine() {
  assert(g_machine && "no machine installed");
  return *g_machine;
}

bool machine_installed() { return g_machine != nullptr; }

void install_machine(std::unique_ptr<Machine> m) {
  g_machine.reset();
  g_machine = std::move(m);
}

void uninstall_machine() { g_machine.reset(); }
