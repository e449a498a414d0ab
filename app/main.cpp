// SPDX-License-Identifier: GPL-3.0-or-later
// Wavequiver: answers an option if one is given; else sets up the stand-in PC
// from the WAVEQUIVER_* settings, takes the terminal, and runs the program
// entry. Every way out of the program itself has exit status 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_answer.h"
#include "app/command_line.h"
#include "app/program_entry.h"
#include "platform/machine.h"
#include "platform/process/line_guard.h"
#include "platform/process/process.h"
#include "platform/process/realtime.h"
#include "platform/settings_file.h"
#include "platform/term/capabilities.h"
#include "platform/term/terminal.h"

namespace {

// One line on standard error, before the screen is taken, then status 1.
[[noreturn]] void fail(const std::string& line) {
  const std::string prefix = "wavequiver: ";
  const std::string text = line.starts_with(prefix) ? line : prefix + line;
  std::fprintf(stderr, "%s\n", text.c_str());
  program_exit(1);
}

}  // namespace

extern char** environ;

int main(int argc, char** argv) {
  CommandLine command;
  if (auto error = parse_command_line(argc, argv, command)) {
    std::fprintf(stderr, "wavequiver: %s; %s\n", error->c_str(), usage_line().c_str());
    return 2;
  }
  if (command.action != CommandAction::run) return command_answer(command, stdout);

  if (auto error = check_setting_names(environ)) fail(*error);
  MachineSettings settings;
  if (auto error = load_settings([](const char* name) { return std::getenv(name); }, settings)) {
    fail(*error);
  }
  if (!standard_streams_are_terminal()) {
    fail("standard input and output must be a terminal");
  }
  // How the screens are drawn, chosen once; a terminal that cannot show them
  // stops the program before any device is opened.
  const TerminalChoice terminal = choose_terminal_from_environment();
  if (terminal.error) fail(*terminal.error);
  // This thread times the key line and samples the receive line. It takes
  // real-time priority before the machine starts its other threads, which
  // begin at ordinary priority whatever happens here.
  if (settings.realtime != RealtimeSetting::off) {
    const RealtimeGrant grant = enter_realtime();
    if (!grant.fifo && settings.realtime == RealtimeSetting::require) {
      fail("WAVEQUIVER_REALTIME=require: real-time priority not allowed (" + grant.refusal + "); " +
           realtime_grant_hint());
    }
    // Refused: ordinary priority on a short time slice. The clock stops
    // spinning for a while once other threads take the core.
    if (!grant.fifo) request_short_slice();
  }

  // A hook that would guard a line and finds no room stops the start with
  // its line (what was taken so far given back as it unwinds).
  std::unique_ptr<Machine> built;
  try {
    built = make_machine(settings);
  } catch (const SettingsError& e) {
    fail(e.message);
  } catch (const LineGuardFull& e) {
    fail(e.what());
  }
  install_machine(std::move(built));
  try {
    if (auto error = attach_terminal(machine(), terminal)) fail(*error);
  } catch (const LineGuardFull& e) {
    fail(e.what());
  }

  program_entry();
}
