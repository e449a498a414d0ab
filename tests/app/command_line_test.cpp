// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "app/command_answer.h"
#include "platform/serial/modem_lines.h"
#include "platform/serial/port_list.h"
#include "platform/settings.h"

namespace {

// Runs tables of inputs through the command line parser, the usage and help texts, the check of
// setting names and the port listing, and compares what comes back with literal expectations. The
// small helpers turn a table row into the call's real arguments, so the loops hold only the
// checks. Texts that must cover every option or setting are checked against the program's own
// lists, so a new entry there is tested without a new row here. Port entries are built by hand, so
// the expected lines do not depend on the devices of the machine running the tests.
struct Parsed {
  bool taken;
  CommandAction action;
  std::string error;
};

Parsed parse(std::vector<const char*> args) {
  // Puts a program name at index 0, as main receives it: {"--help"} is passed as two arguments.
  // The vector came by value, so the caller's table is untouched. No null pointer closes the
  // array, so argc alone marks its end.
  args.insert(args.begin(), "wavequiver");
  CommandLine cl;
  const auto error = parse_command_line(static_cast<int>(args.size()), args.data(), cl);
  // No error means the arguments were taken; the error text is then empty. The action is copied
  // even after a refusal, so it means something only when taken is true.
  return {!error, cl.action, error.value_or("")};
}

}  // namespace

TEST(CommandLine, EachOptionAloneIsTakenAndNothingMeansRun) {
  const std::pair<std::vector<const char*>, CommandAction> cases[] = {
      {{}, CommandAction::run},
      {{"--help"}, CommandAction::help},
      {{"--version"}, CommandAction::version},
      {{"--list-ports"}, CommandAction::list_ports},
      {{"--help", "--help"}, CommandAction::help},  // the same answer twice is still one answer
  };
  for (const auto& [args, action] : cases) {
    const Parsed p = parse(args);
    EXPECT_TRUE(p.taken) << p.error;
    EXPECT_EQ(p.action, action);
  }
}

TEST(CommandLine, EveryOtherArgumentIsRefusedWithItsReason) {
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"cq"}, "takes no arguments, not 'cq'"},
      {{""}, "takes no arguments, not ''"},
      {{"-h"}, "unknown option '-h'"},
      {{"--"}, "unknown option '--'"},
      {{"--hel"}, "unknown option '--hel'"},
      {{"--help=1"}, "--help takes no value"},
      {{"--list-ports", "/dev/ttyUSB0"}, "not '/dev/ttyUSB0'"},
      {{"--help", "--version"}, "--version cannot be combined"},
      {{"--list-ports", "--help"}, "--help cannot be combined"},
  };
  for (const auto& [args, reason] : cases) {
    const Parsed p = parse(args);
    // front() needs at least one argument, so an empty list cannot be a row here.
    EXPECT_FALSE(p.taken) << args.front();
    // Only a part of the message is matched. In the rows with two different options it is the
    // second that must be named: --version after --help, but --help after --list-ports.
    EXPECT_NE(p.error.find(reason), std::string::npos) << p.error;
  }
}

TEST(CommandLine, UsageAndHelpNameEveryOptionAndHelpEverySetting) {
  const std::string usage = usage_line();
  const std::string help = help_text();
  EXPECT_TRUE(usage.starts_with("usage: wavequiver [")) << usage;
  EXPECT_EQ(usage.find('\n'), std::string::npos);
  for (const OptionInfo& o : command_options()) {
    EXPECT_NE(usage.find(std::string(o.name)), std::string::npos) << o.name;
    // The two leading spaces ask for an indented entry; a mention after a single space in running
    // text does not count.
    EXPECT_NE(help.find("  " + std::string(o.name)), std::string::npos) << o.name;
  }
  for (const SettingInfo& s : known_settings()) {
    // The default is part of the match, so the help must follow when a setting's default changes.
    EXPECT_NE(help.find("  " + std::string(s.name) + "  (default " + std::string(s.default_value) + ")"),
              std::string::npos)
        << s.name;
  }
}

TEST(CommandLine, HelpFitsAnEightyColumnTerminal) {
  std::istringstream lines(help_text());
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    EXPECT_LE(line.size(), 80u) << line;
    // A tab counts as one character in size() but can move the cursor up to eight columns, which
    // would defeat the width check above.
    EXPECT_EQ(line.find('\t'), std::string::npos) << line;
  }
  // An empty help text would pass the loop without a single check, so at least 21 lines are asked
  // for.
  EXPECT_GT(n, 20);
}

TEST(SettingNames, OnlyWaveQuiverNamesThatAreNoSettingAreRefused) {
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"WAVEQUIVER_COM1=/dev/ttyUSB0", "WAVEQUIVER_SIDETONE=700", "HOME=/root"}, nullptr},
      {{"WAVEQUIVER_COM5=/dev/ttyUSB0"}, "WAVEQUIVER_COM5"},
      {{"WAVEQUIVER_COM1X=sim"}, "WAVEQUIVER_COM1X"},  // a known name's prefix is not enough
      {{"WAVEQUIVER_COM=sim"}, "WAVEQUIVER_COM"},      // nor a known name's start
      {{"WAVEQUIVER_=1"}, "WAVEQUIVER_"},
      {{"WAVEQUIVER_clock=real"}, "WAVEQUIVER_clock"},  // names are case-sensitive
      {{"WAVEQUIVER_NOVALUE"}, "WAVEQUIVER_NOVALUE"},   // an entry without '='
      {{"PATH=/bin", "WAVEQUIVER_RX=demo", "WAVEQUIVER_RECORDS=x.vcd"}, "WAVEQUIVER_RECORDS"},
      {{"XWAVEQUIVER_COM5=1", "wavequiver_com5=1", "WQ_SHIM_LINES=/tmp/x"}, nullptr},
  };
  for (const auto& [entries, refused] : cases) {
    std::vector<const char*> envp = entries;
    // The environment has no count: a null pointer ends it, so each row's copy gets one.
    envp.push_back(nullptr);
    const auto error = check_setting_names(envp.data());
    if (!refused) {
      EXPECT_FALSE(error) << *error;
      continue;
    }
    // Stops the test here if there is no error, since the lines below dereference it.
    ASSERT_TRUE(error) << refused;
    // The message must open with the bare name, without '=' or the value:
    // WAVEQUIVER_COM5=/dev/ttyUSB0 is reported as WAVEQUIVER_COM5.
    EXPECT_TRUE(error->starts_with(std::string(refused) + " is not a setting")) << *error;
    EXPECT_EQ(error->find('\n'), std::string::npos);
    for (const SettingInfo& s : known_settings()) EXPECT_NE(error->find(s.name), std::string::npos) << s.name;
  }
}

namespace {

SerialDeviceEntry port_entry(const char* path, const char* target, int error, uint8_t msr) {
  SerialDeviceEntry e;
  e.path = path;
  e.target = target;
  e.error = error;
  e.msr = msr;
  return e;
}

SerialDeviceEntry refused_entry(const char* path, const char* owner, const char* group, mode_t mode,
                                AccessAdvice advice) {
  // A refused port was never opened, so it has no line states; the owner, group, mode and advice
  // explain the refusal instead.
  SerialDeviceEntry e = port_entry(path, "", EACCES, 0);
  e.owner = owner;
  e.group = group;
  e.mode = mode;
  e.advice = advice;
  return e;
}

}  // namespace

TEST(PortList, EachEntryIsOneLineWithItsLinesOrWhyNot) {
  const std::pair<SerialDeviceEntry, const char*> cases[] = {
      {port_entry("/dev/ttyUSB0", "", 0, MSR_DCD | MSR_DSR), "/dev/ttyUSB0  DCD on  CTS off  DSR on  RI off"},
      {port_entry("/dev/ttyS1", "", 0, MSR_CTS | MSR_RI), "/dev/ttyS1  DCD off  CTS on  DSR off  RI on"},
      {port_entry("/dev/serial/by-id/usb-X", "/dev/ttyUSB1", 0, 0),
       "/dev/serial/by-id/usb-X -> /dev/ttyUSB1  DCD off  CTS off  DSR off  RI off"},
      {refused_entry("/dev/ttyACM0", "root", "dialout", 0660, AccessAdvice::join_group),
       "/dev/ttyACM0  permission denied (owner root, group dialout, mode 0660): join the dialout group "
       "(sudo adduser $USER dialout) and log in again"},
      {refused_entry("/dev/ttyS0", "root", "root", 0600, AccessAdvice::owner_only),
       "/dev/ttyS0  permission denied (owner root, group root, mode 0600): only root can open it; joining a "
       "group would not help"},
      {refused_entry("/dev/ttyUSB4", "root", "uucp", 02666, AccessAdvice::none),
       "/dev/ttyUSB4  permission denied (owner root, group uucp, mode 2666) though its mode lets you in: "
       "something else refuses it"},
      {port_entry("/dev/ttyUSB2", "", EBUSY, 0), "/dev/ttyUSB2  busy (another program has it open)"},
      {port_entry("/dev/ttyUSB3", "", ENOTTY, 0), "/dev/ttyUSB3  no modem control lines"},
  };
  // The whole line is compared, spacing included. Modes are shown as four octal digits, so 0660
  // keeps its leading zero and 02666 reads 2666.
  for (const auto& [entry, line] : cases) EXPECT_EQ(describe_serial_device(entry), line);
}

// The check and the parser agree: every variable parse_settings reads is a
// known setting, and every known setting is read.
TEST(SettingNames, TheKnownListIsExactlyWhatTheSettingsParserReads) {
  std::set<std::string> asked;
  MachineSettings s;
  parse_settings(
      [&](const char* name) -> const char* {
        // Every name is noted and answered as unset. A setting read only when another one has a
        // value would therefore be missing from the set and fail the comparison.
        asked.insert(name);
        return nullptr;
      },
      s);
  std::set<std::string> known;
  for (const SettingInfo& info : known_settings()) known.insert(std::string(info.name));
  // Equal sets cover both directions: a variable read but not listed fails, and so does one listed
  // but never read.
  EXPECT_EQ(asked, known);
}

TEST(PortList, OnlySerialNodesAreLookedAtInTheirNumbersOrder) {
  const std::pair<const char*, bool> names[] = {
      {"ttyS0", true},   {"ttyS31", true}, {"ttyUSB0", true}, {"ttyACM12", true}, {"ttyS", false},
      {"ttyUSB", false}, {"tty0", false},  {"ttyS1a", false}, {"ttyAMA0", false}, {"xttyS0", false},
  };
  for (const auto& [name, serial] : names) EXPECT_EQ(is_serial_node_name(name), serial) << name;

  std::vector<std::string> nodes = {"ttyUSB10", "ttyS10", "ttyACM0", "ttyS2", "ttyUSB9", "ttyS0"};
  // Numbers compare by value within a prefix: plain string order would put ttyS10 before ttyS2 and
  // ttyUSB10 before ttyUSB9.
  std::sort(nodes.begin(), nodes.end(), serial_node_before);
  EXPECT_EQ(nodes, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB9", "ttyUSB10"}));
}
