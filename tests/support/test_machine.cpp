// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/test_machine.h"

// Moves scripted keys into the simulated keyboard's queue as the virtual clock reaches them,
// jumping the clock ahead when a wait finds none due, and boots and removes the machine around
// each test.
void ScriptedKeys::fill(bool wait) {
  Machine& m = machine();
  const int64_t now = m.clock.now_ns();
  const size_t before = m.keyboard.queue.size();
  while (!keys.empty() && keys.front().at_ns <= now) {
    m.keyboard.push(keys.front().word);
    keys.pop_front();
  }
  if (!wait || m.keyboard.queue.size() > before) return;
  if (keys.empty()) throw OutOfKeys{};
  // Nothing else can happen while the program waits: jump to the next key.
  m.clock.advance_ns(keys.front().at_ns - now);
  // Only one key goes in; another with the same time follows at the next fill.
  m.keyboard.push(keys.front().word);
  keys.pop_front();
}

void ScriptedKeys::type(const std::string& text, int64_t at_ns) {
  // Through uint8_t first, so byte 0xE9 gives 0x00E9, not a sign-extended 0xFFE9.
  for (char c : text) keys.push_back({at_ns, static_cast<uint16_t>(static_cast<uint8_t>(c))});
}

void MachineTest::boot(const MachineSettings& settings) {
  uninstall_machine();
  reset_program_state();
  install_machine(make_machine(settings));
  // Keys still unread from an earlier boot stay in the script.
  machine().keyboard.source = &keys;
  set_exit_handler([](int status) { throw ProgramExit{status}; });
  set_keep_machine_on_exit(true);
}

void MachineTest::TearDown() {
  set_exit_handler(nullptr);
  set_keep_machine_on_exit(false);
  uninstall_machine();
}
