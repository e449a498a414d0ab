// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_answer.h"

#include <algorithm>
#include <string_view>

#include "app/file_decode.h"
#include "platform/serial/port_list.h"
#include "platform/settings.h"
#include "platform/sound/sound_system.h"

#ifndef WQ_VERSION
// Builds the text for the options that answer and exit, and prints it. command_answer picks one
// builder by the action, writes its string in one go and turns the outcome into the exit status;
// decoding is the exception, as it prints for itself. The help joins fixed texts with lines made
// from the option and settings tables, so a new row in either table shows up without a change
// here. The value below stands in the version line when the build defines none.
#define WQ_VERSION "unknown"
#endif

namespace {

constexpr const char* kAbout =
    "Wavequiver, a Morse-code (CW) terminal for one radio operator. It takes no\n"
    "arguments for its work; the options below answer and exit.\n";

// Fixed text, unlike the options and settings: a key that is added or changed elsewhere has to be
// edited here by hand.
constexpr const char* kKeys =
    "Keys:\n"
    "  start screen     A  transmit/receive Morse code\n"
    "                   X  the timing calibration (a 30-second tone)\n"
    "  transceive mode  any other key is sent as Morse and shown below\n"
    "    [  back to receiving          ]  type a new speed (5 to 52 words per minute)\n"
    "    -  +  one word per minute slower / faster\n"
    "    {  choose the receive port, COM 1 to 4\n"
    "    /  canned messages: Up/Down and Enter, the space bar, Esc\n"
    "    }  quit\n";

// The file names are written out again here, so they must change together with canned_messages and
// CONFIG_FILE_NAME.
constexpr const char* kFiles =
    "Files, read from the current directory:\n"
    "  wavequiv.cfg   the calibrated delay value (the calibration writes it)\n"
    "  cq.msg cqdx.msg equipmnt.msg qth.msg message1.msg message2.msg\n"
    "                 the canned messages\n"
    "  The Debian package installs examples in /usr/share/doc/wavequiver/examples;\n"
    "  copy them to the working directory.\n"
    "Saved settings, read before the environment (which wins):\n"
    "  $XDG_CONFIG_HOME/wavequiver/settings, or ~/.config/wavequiver/settings\n"
    "                 one WAVEQUIVER_NAME=value a line, # starts a comment\n";

constexpr const char* kTerminal =
    "The terminal:\n"
    "  TERM       its terminfo entry decides the colours (16, 8 with bright text\n"
    "             bold, or none with reverse video and bold), the cursor's shape\n"
    "             and the line-drawing set; unset or dumb: the program will not start\n"
    "  NO_COLOR   set and not empty: no colour\n"
    "  LC_ALL, LC_CTYPE, LANG\n"
    "             a UTF-8 locale shows the PC's characters; any other draws the\n"
    "             frames with the terminal's line-drawing set and the rest in ASCII\n";

// text as lines of at most 80 columns, each indented by indent blanks,
// broken between words.
std::string wrapped_lines(std::string_view text, size_t indent) {
  constexpr size_t kColumns = 80;
  std::string out;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    // The 1 is the blank that would join the word to the line. With an indent of 6 and 70
    // characters held, a word of 3 makes exactly 80 and fits, while one of 4 starts a new line. A
    // word too long for any line skips this test when the line is empty and is put out unbroken.
    if (!line.empty() && indent + line.size() + 1 + word.size() > kColumns) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    // Steps over the blank. After the last word this lands one past the end of the text, which
    // ends the loop.
    at = end + 1;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

}  // namespace

std::string help_text() {
  // The usage broken before an alternative that would pass 80 columns.
  std::string usage = usage_line(), wrapped;
  while (usage.size() > 80) {
    const size_t cut = usage.rfind(" | ", 80);
    // Without a separator to break at, the rest stays long; going on would repeat the same search
    // for ever.
    if (cut == std::string::npos) break;
    wrapped += usage.substr(0, cut + 2) + "\n";
    // 19 blanks are the width of "usage: wavequiver [", so continued lines start under the first
    // option. The cut left " |" at the end of the line above, and the 3 drops the whole separator
    // from this one.
    usage = std::string(19, ' ') + usage.substr(cut + 3);
  }
  std::string text = wrapped + usage + "\n" + kAbout + "\nOptions:\n";
  for (const OptionInfo& o : command_options()) {
    std::string name = std::string(o.name);
    if (!o.value_name.empty()) name += " " + std::string(o.value_name);
    // Pads to 14 columns, or to two blanks after a longer name: "--help" grows from 6 to 14,
    // "--decode FILE [--wpm N]" from 23 to 25, which moves only its own summary to the right.
    name.resize(std::max<size_t>(name.size() + 2, 14), ' ');
    text += "  " + name + std::string(o.summary) + "\n";
  }
  text += "\n";
  text += kKeys;
  text += "\nSettings (environment variables or saved settings, each optional):\n";
  for (const SettingInfo& s : known_settings()) {
    text += "  " + std::string(s.name) + "  (default " + std::string(s.default_value) + ")\n";
    text += wrapped_lines(s.accepts, 6);
  }
  text += "\n";
  text += kTerminal;
  text += "\n";
  text += kFiles;
  return text;
}

// One line a device: whether it captures (WAVEQUIVER_RX=audio:NAME) and
// whether it plays (WAVEQUIVER_AUDIO=device:NAME), then its name.
std::string list_audio_text() {
  // Started and checked before the devices are asked for, so a sound system that fails to start
  // gives its reason and not an empty list.
  SoundSession session;
  if (!session.failure().empty()) return "the sound system cannot start: " + session.failure() + "\n";
  std::string text;
  for (const SoundDevice& d : sound_devices()) {
    // Each blank string is 8 wide, like the word it replaces, so device names always start at
    // column 16, counted from 0.
    text += std::string(d.input ? "input   " : "        ") + (d.output ? "output  " : "        ") + d.name + "\n";
  }
  if (text.empty()) text = "no sound devices found\n";
  return text;
}

std::string version_text() { return std::string("wavequiver ") + WQ_VERSION + "\n"; }

std::string list_ports_text() {
  const SerialDeviceList list = list_serial_devices();
  std::string text;
  for (const SerialDeviceEntry& e : list.devices) text += describe_serial_device(e) + "\n";
  if (list.devices.empty()) text += "no serial devices found\n";
  return text;
}

int command_answer(const CommandLine& cl, std::FILE* out) {
  std::string text;
  switch (cl.action) {
    case CommandAction::help: text = help_text(); break;
    case CommandAction::version: text = version_text(); break;
    case CommandAction::list_ports: text = list_ports_text(); break;
    case CommandAction::list_audio: text = list_audio_text(); break;
    // Returns at once because decode_file writes its own output and errors and has its own exit
    // statuses; there is no text left to print.
    case CommandAction::decode: return decode_file(cl.decode_path, cl.wpm, out, stderr);
    // Not an answering option, so nothing is printed.
    case CommandAction::run: return 2;
  }
  std::fputs(text.c_str(), out);
  // The text may still sit in the stream's buffer after fputs, so a full disk can show only at the
  // flush; that gives status 1.
  return std::fflush(out) == 0 ? 0 : 1;
}
