// SPDX-License-Identifier: GPL-3.0-or-later
// What the answering options print: --help, --version, --list-ports.
#pragma once

#include <cstdio>
#include <string>

#include "app/command_line.h"

// The keys, the options, the settings and where files are read.
std::string help_text();
// "wavequiver 1.05"
std::string version_text();
// The serial devices a port setting can name, one line each, with a last
// line when none were found or some could not be opened.
std::string list_ports_text();

// The capture devices a receive setting can name, one line each, or a line
// saying there are none.
std::string list_audio_text();

// Prints the answer to cl.action (not run) on out and gives the exit status.
int command_answer(const CommandLine& cl, std::FILE* out);
