// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

namespace {

// An option that answers by itself: only one of them at a time.
std::optional<std::string> set_action(CommandLine& cl, CommandAction action, std::string_view name) {
  // The same option given twice passes. With "--help --version" the second is refused, since the
  // action is already help.
  if (cl.action != CommandAction::run && cl.action != action) {
    return std::string(name) + " cannot be combined with another option";
  }
  cl.action = action;
  return std::nullopt;
}

// The order of the rows is the order in the help and the usage. The table lasts as long as the
// program, so pointers and spans into it stay valid.
constexpr OptionInfo kOptions[] = {
    {"--help", "", "show this help and exit",
     [](CommandLine& cl, std::string_view) { return set_action(cl, CommandAction::help, "--help"); }},
    {"--version", "", "show the version and exit",
     [](CommandLine& cl, std::string_view) { return set_action(cl, CommandAction::version, "--version"); }},
    {"--list-ports", "", "list the serial devices a WAVEQUIVER_COMn can name, and exit",
     [](CommandLine& cl, std::string_view) { return set_action(cl, CommandAction::list_ports, "--list-ports"); }},
    {"--list-audio", "", "list the sound devices, inputs and outputs each marked, and exit",
     [](CommandLine& cl, std::string_view) { return set_action(cl, CommandAction::list_audio, "--list-audio"); }},
    {"--decode", "FILE [--wpm N]", "print the Morse in a recording (-: stdin), and exit",
     [](CommandLine& cl, std::string_view v) -> std::optional<std::string> {
       // Reached by "--decode=" or by an empty next argument.
       if (v.empty()) return std::string("--decode needs the path of a recording, or - for standard input");
       cl.decode_path = std::string(v);
       return set_action(cl, CommandAction::decode, "--decode");
     }},
    {"--wpm", "N", "with --decode: fixed receiver at 5 to 52 wpm (else tracking)",
     [](CommandLine& cl, std::string_view v) -> std::optional<std::string> {
       int n = 0;
       // 1000 marks a bad value and sticks: "2x5" goes 2, 1000, 1000. It also stops long numbers
       // from overflowing, as n is multiplied only while below 1000 and so never passes 9999. "25"
       // goes 2, 25.
       for (char c : v) n = (c >= '0' && c <= '9' && n < 1000) ? n * 10 + (c - '0') : 1000;
       if (v.empty() || n < 5 || n > 52) {
         return "--wpm takes a speed of 5 to 52 words per minute, not '" + std::string(v) + "'";
       }
       // At least 5 here, so 0 in wpm can go on meaning that no speed was given.
       cl.wpm = n;
       return std::nullopt;
     }},
};

const OptionInfo* find_option(std::string_view name) {
  for (const OptionInfo& o : kOptions) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

}  // namespace

std::span<const OptionInfo> command_options() { return kOptions; }

// Options take effect as they are met, so when a reason is returned, out may already hold the
// earlier ones.
std::optional<std::string> parse_command_line(int argc, const char* const* argv, CommandLine& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    // "--wpm=25" splits at 5 into "--wpm" and "25". With no '=' eq is npos, and substr then gives
    // the whole argument as the name.
    const size_t eq = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, eq);
    const OptionInfo* option = find_option(name);
    if (!option) {
      return arg.starts_with("-") ? "unknown option '" + std::string(arg) + "'"
                                  : "the program takes no arguments, not '" + std::string(arg) + "'";
    }
    std::string_view value;
    if (option->value_name.empty()) {
      // Tests for the '=' itself and not for a value, so "--help=" is refused too.
      if (eq != std::string_view::npos) return std::string(name) + " takes no value";
    } else if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      // Taken whatever it looks like, which lets a lone "-" reach --decode; as an argument of its
      // own it would be an unknown option. Moving i on keeps the loop from reading the value again
      // as an option.
      value = argv[++i];
    } else {
      return std::string(name) + " needs " + std::string(option->value_name);
    }
    if (auto error = option->apply(out, value)) return error;
  }
  // Checked only after the loop, so that --wpm may stand before or after --decode.
  if (out.action != CommandAction::decode && out.wpm != 0) return std::string("--wpm goes with --decode");
  return std::nullopt;
}

std::string usage_line() {
  std::string line = "usage: wavequiver [";
  for (const OptionInfo& o : kOptions) {
    if (o.summary.starts_with("with --")) continue;  // shown with the option it goes with
    // Leaves out the separator before the first row only, so that row must not be one the line
    // above skips, or the list would open with " | ".
    if (&o != kOptions) line += " | ";
    line += o.name;
    if (!o.value_name.empty()) line += " " + std::string(o.value_name);
  }
  return line + "]";
}
