// SPDX-License-Identifier: GPL-3.0-or-later
// The command line. The program takes no arguments for its work; beside that
// stand a few options that answer something and exit. The options are one
// table: a new option is a row there and, when it answers, a case in
// command_answer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class CommandAction { run, help, version, list_ports, list_audio, decode };

// What the command line asks for.
struct CommandLine {
  CommandAction action = CommandAction::run;
  std::string decode_path;  // --decode FILE
  int wpm = 0;              // --wpm N: the receiver's speed for --decode; 0: not given
};

struct OptionInfo {
  std::string_view name;        // "--list-ports"
  std::string_view value_name;  // empty: takes no value; else shown in --help ("FILE")
  std::string_view summary;     // one line for --help; "with --OPT: ..." goes with OPT in the usage
  // Applies the option (and its value, if it takes one) to the command line;
  // gives the reason when it cannot be taken.
  std::optional<std::string> (*apply)(CommandLine& cl, std::string_view value);
};

// Every option, in the order --help lists them.
std::span<const OptionInfo> command_options();

// Parses argv[1] ... argv[argc - 1]. An option that takes a value has it as the
// next argument or after '=' ("--opt=VALUE"). Gives the reason for the first
// argument that is not taken (the caller prints usage_line and exits with 2).
std::optional<std::string> parse_command_line(int argc, const char* const* argv, CommandLine& out);

// "usage: wavequiver [--help | --version | --list-ports]", from the table.
std::string usage_line();
