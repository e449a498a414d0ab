#include "platform/process/process.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <utility>

#include "platform/machine.h"

namespace {
std::function<void(int)> g_exit_handler;
bool g_keep_machine = false;
std::vector<std::string> g_exit_notes;
}  // namespace

void set_exit_handler(std::function<void(int)> handler) { g_exit_handler = std::move(handler); }
void set_keep_machine_on_exit(bool keep) { g_keep_machine = keep; }

void add_exit_note(const std::string& line) { g_exit_notes.push_back(line); }

std::vector<std::string> take_exit_notes() { return std::exchange(g_exit_notes, {}); }

void program_exit(int status) {
  std::fflush(stdout);
  if (!g_keep_machine) {
    uninstall_machine();  // the terminal is restored (and stderr back) before the notes
    for (const std::string& note : take_exit_notes()) std::fprintf(stderr, "%s\n", note.c_str());
  }
  if (g_exit_handler) g_exit_handler(status);
  std::fflush(nullptr);
  _exit(status);
}

uint8_t* heap_alloc(size_t bytes) {
  if (machine_installed()) {
    int64_t& left = machine().heap_allocations_left;
    if (left == 0) return nullptr;
    if (left > 0) --left;
  }
  return new (std::nothrow) uint8_t[bytes]();
}

void heap_free(uint8_t* block) { delete[] block; }
