// SPDX-License-Identifier: GPL-3.0-or-later
// The host terminal: the screen presented on it, the keys read from it, and
// its settings put back when the program ends (also on signals and crashes).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/term/capabilities.h"
#include "platform/term/presenter.h"
#include "platform/term/terminal_state.h"

// Whether standard input and output are both a terminal.
bool standard_streams_are_terminal();

// Takes the terminal for host, drawn as choice says: raw mode (no echo, no line editing; of the
// keys that make signals only Ctrl-C, the break, and Ctrl-Z, the stop), the
// screen presented through *host.present and the clock's idle
// hook, keys through host.keyboard->source; the terminal is handed to out.
// Gives one line and changes nothing when standard input or output is not a
// terminal, or the choice's error when it has one. (attach_terminal in
// platform/machine.h does it for a machine.)
std::optional<std::string> open_terminal(const TerminalHost& host, const TerminalChoice& choice,
                                         std::unique_ptr<Terminal>& out);
