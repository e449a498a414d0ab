// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/process.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/process/emergency.h"

namespace {
// The setters store what the exit will use, and program_exit runs it in a fixed order: teardown,
// notes, handler, _exit. Notes are mirrored in the emergency list, and taking them empties both. A
// kept machine skips teardown and printing, so its notes stay to be taken.
std::function<void(int)> g_exit_handler;
bool g_keep_machine = false;
void (*g_teardown)() = nullptr;
std::vector<std::string> g_exit_notes;
}  // namespace

void set_exit_handler(std::function<void(int)> handler) { g_exit_handler = std::move(handler); }
void set_keep_machine_on_exit(bool keep) { g_keep_machine = keep; }
void set_exit_teardown(void (*teardown)()) { g_teardown = teardown; }

void add_exit_note(const std::string& line) {
  g_exit_notes.push_back(line);
  emergency_add_note(line);  // printed after a death by signal as well
}

std::vector<std::string> take_exit_notes() {
  emergency_clear_notes();
  return std::exchange(g_exit_notes, {});
}

void program_exit(int status) {
  std::fflush(stdout);
  if (!g_keep_machine) {
    if (g_teardown) g_teardown();  // the terminal is restored (and stderr back) before the notes
    for (const std::string& note : take_exit_notes()) std::fprintf(stderr, "%s\n", note.c_str());
  }
  if (g_exit_handler) g_exit_handler(status);
  // _exit flushes no stdio buffers, so this must come first. A handler that throws never gets
  // here.
  std::fflush(nullptr);
  _exit(status);
}
