// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/settings.h"

#include <gtest/gtest.h>

#include "tests/support/test_settings.h"

#include <map>
#include <string>
#include <tuple>

#include "tests/support/table.h"

namespace {

using Env = TestEnv;

}  // namespace

TEST(Settings, DefaultsWhenNothingIsSet) {
  MachineSettings s;
  EXPECT_FALSE(parse_settings(Env{}.lookup(), s));
  EXPECT_EQ(s.clock, ClockKind::real);
  // The default pass is one millisecond shared among 993 passes, about 1007.05 ns.
  EXPECT_DOUBLE_EQ(s.pass_ns, 1'000'000.0 / 993.0);
  for (const ComSetting& c : s.com) EXPECT_EQ(c.kind, ComSetting::Kind::sim);
  EXPECT_EQ(s.rx.kind, RxSetting::Kind::demo);
  EXPECT_EQ(s.audio.kind, AudioSetting::Kind::automatic);
  EXPECT_TRUE(s.record_path.empty());
  // Zero is what the field holds when no side tone is named.
  EXPECT_EQ(s.sidetone_hz, 0);
  EXPECT_EQ(s.realtime, RealtimeSetting::automatic);
}

TEST(Settings, GoodValuesAreTaken) {
  Env env{{{"WAVEQUIVER_CLOCK", "virtual"},
           {"WAVEQUIVER_PASS_NS", "1040.5"},
           {"WAVEQUIVER_COM2", "none"},
           {"WAVEQUIVER_COM3", "/dev/ttyUSB0"},
           {"WAVEQUIVER_RX", "text:40:CQ CQ: DE QX1A"},
           {"WAVEQUIVER_RECORD", "out.vcd"},
           {"WAVEQUIVER_AUDIO", "tone.wav"},
           {"WAVEQUIVER_SIDETONE", "700"}}};
  MachineSettings s;
  ASSERT_FALSE(parse_settings(env.lookup(), s));
  EXPECT_EQ(s.clock, ClockKind::virtual_time);
  EXPECT_DOUBLE_EQ(s.pass_ns, 1040.5);
  // Ports are numbered from 1 in the variable names and from 0 in the array, so COM2 is com[1] and
  // COM3 is com[2].
  EXPECT_EQ(s.com[1].kind, ComSetting::Kind::none);
  EXPECT_EQ(s.com[2].kind, ComSetting::Kind::device);
  EXPECT_EQ(s.com[2].device, "/dev/ttyUSB0");
  EXPECT_EQ(s.rx.kind, RxSetting::Kind::text);
  EXPECT_EQ(s.rx.wpm, 40);
  EXPECT_EQ(s.rx.text, "CQ CQ: DE QX1A");  // only the first colon after WPM separates
  EXPECT_EQ(s.record_path, "out.vcd");
  EXPECT_EQ(s.audio.kind, AudioSetting::Kind::wav);
  EXPECT_EQ(s.audio.path, "tone.wav");
  EXPECT_EQ(s.sidetone_hz, 700);
}

// The pass lengths at either end of a tick of 993 passes lasting 0.1 ms to 10 ms.
TEST(Settings, PassLengthsGivingATickOfATenthToTenMillisecondsAreTaken) {
  // 100.71 ns times 993 is 100,005 ns, just over 0.1 ms, and 10070.49 times 993 is 9,999,996.57
  // ns, just under 10 ms. The refusal table further down has the neighbours one hundredth of a
  // nanosecond outside: 100.70 gives 99,995.1 ns and 10070.50 gives 10,000,006.5 ns.
  for (const char* value : {"100.71", "1007.05", "10070.49"}) {
    Env env{{{"WAVEQUIVER_PASS_NS", value}}};
    MachineSettings s;
    EXPECT_FALSE(parse_settings(env.lookup(), s)) << value;
    EXPECT_DOUBLE_EQ(s.pass_ns, std::stod(value)) << value;
  }
}

TEST(Settings, BadValuesGetOneLineNamingTheVariableAndWhatItAccepts) {
  // Many rows are near misses. "1e3" would be a pass length within range but exponents are not
  // taken; "Require", "Audio" and "RTS" differ from good words only in case; "700Hz" and "3s"
  // carry a unit after the number. Others sit one past a limit: 101 words a minute, tones of 199
  // and 1301, a lead of 1001 and a tail of 5001.
  const std::pair<const char*, const char*> cases[] = {
      {"WAVEQUIVER_CLOCK", "fast"},       {"WAVEQUIVER_PASS_NS", "-3"},       {"WAVEQUIVER_PASS_NS", "1e3"},
      {"WAVEQUIVER_PASS_NS", ""},         {"WAVEQUIVER_PASS_NS", "0"},        {"WAVEQUIVER_COM1", "tty0"},
      {"WAVEQUIVER_RX", "noise"},         {"WAVEQUIVER_RX", "text:0:CQ"},     {"WAVEQUIVER_RX", "text:101:CQ"},
      {"WAVEQUIVER_RX", "text:fast:CQ"},  {"WAVEQUIVER_RX", "file:20:"},      {"WAVEQUIVER_RX", "vcd:"},
      {"WAVEQUIVER_AUDIO", "x.mp3"},      {"WAVEQUIVER_SIDETONE", "loud"},    {"WAVEQUIVER_SIDETONE", "30"},
      {"WAVEQUIVER_RECORD", ""},          {"WAVEQUIVER_REALTIME", "on"},      {"WAVEQUIVER_REALTIME", "Require"},
      {"WAVEQUIVER_REALTIME", ""},        {"WAVEQUIVER_RX", "wav:"},          {"WAVEQUIVER_RX", "audio:"},
      {"WAVEQUIVER_RX", "Audio"},         {"WAVEQUIVER_RX_TONE", "199"},      {"WAVEQUIVER_RX_TONE", "1301"},
      {"WAVEQUIVER_RX_TONE", "700Hz"},    {"WAVEQUIVER_RX_TONE", ""},         {"WAVEQUIVER_PTT", "on"},
      {"WAVEQUIVER_PTT", "RTS"},          {"WAVEQUIVER_PTT_LEAD_MS", "1001"}, {"WAVEQUIVER_PTT_LEAD_MS", "-1"},
      {"WAVEQUIVER_PTT_TAIL_MS", "5001"}, {"WAVEQUIVER_PTT_TAIL_MS", "3s"},
      // A tick of 993 passes outside 0.1 ms to 10 ms.
      {"WAVEQUIVER_PASS_NS", "100.70"},   {"WAVEQUIVER_PASS_NS", "10070.50"}, {"WAVEQUIVER_PASS_NS", "13.43"},
      {"WAVEQUIVER_PASS_NS", "0.0001"},   {"WAVEQUIVER_PASS_NS", "1000000000"},
  };
  for (const auto& [name, value] : cases) {
    // One variable is set per row, so the name looked for in the error can only be that of the
    // value refused.
    Env env{{{name, value}}};
    MachineSettings s;
    const auto err = parse_settings(env.lookup(), s);
    ASSERT_TRUE(err) << name << "=" << value;
    EXPECT_NE(err->find(name), std::string::npos) << *err;
    EXPECT_NE(err->find("accepts"), std::string::npos) << *err;
    EXPECT_EQ(err->find('\n'), std::string::npos) << *err;
  }
}

TEST(Settings, AudioReceiveLinesAndTheirTone) {
  struct Case {
    const char* rx;
    const char* tone;
    RxSetting::Kind kind;
    const char* path;
    int tone_hz;
  };
  // Everything after the first colon belongs to the path, so "/tmp/a:b.wav" and a device name with
  // colons come through whole. Plain "audio" names no device and leaves the path empty. 200 and
  // 1300 are the lowest and highest tones taken, and a row without a tone leaves 0.
  const Case cases[] = {
      {"wav:contact.wav", nullptr, RxSetting::Kind::wav, "contact.wav", 0},
      {"wav:/tmp/a:b.wav", "200", RxSetting::Kind::wav, "/tmp/a:b.wav", 200},
      {"audio", "1300", RxSetting::Kind::audio, "", 1300},
      {"audio:USB Audio: Mic (hw:1,0)", "650", RxSetting::Kind::audio, "USB Audio: Mic (hw:1,0)", 650},
  };
  for (const Case& c : cases) {
    Env env{{{"WAVEQUIVER_RX", c.rx}}};
    // Rows with a null tone leave WAVEQUIVER_RX_TONE unset, since an empty value would be refused.
    if (c.tone) env.vars["WAVEQUIVER_RX_TONE"] = c.tone;
    MachineSettings s;
    ASSERT_FALSE(parse_settings(env.lookup(), s)) << c.rx;
    EXPECT_EQ(s.rx.kind, c.kind) << c.rx;
    EXPECT_EQ(s.rx.path, c.path) << c.rx;
    EXPECT_EQ(s.rx.tone_hz, c.tone_hz) << c.rx;
  }
}

TEST(Settings, RealtimeTakesAutoOffOrRequire) {
  const std::pair<const char*, RealtimeSetting> cases[] = {
      {"auto", RealtimeSetting::automatic},
      {"off", RealtimeSetting::off},
      {"require", RealtimeSetting::require},
  };
  for (const auto& [value, want] : cases) {
    Env env{{{"WAVEQUIVER_REALTIME", value}}};
    MachineSettings s;
    // The field starts at a value other than the one wanted: require for the "off" row, off for
    // the other two. Without this the "auto" row would pass even if the parser never wrote the
    // field, because automatic is also the default.
    s.realtime = want == RealtimeSetting::off ? RealtimeSetting::require : RealtimeSetting::off;
    ASSERT_FALSE(parse_settings(env.lookup(), s)) << value;
    EXPECT_EQ(s.realtime, want) << value;
  }
}

// Each row's error line ends with the very text --help shows for it, so the
// two never drift apart; an empty value is refused by every setting.
TEST(Settings, EveryRowRefusesAnEmptyValueWithItsOwnHelpText) {
  // The rows come from the program's own table, so a setting added there is tested here without an
  // edit.
  for (const SettingInfo& row : known_settings()) {
    MachineSettings s;
    const auto err = parse_setting(row, "", s);
    ASSERT_TRUE(err) << row.name;
    // The value is empty, so the colon follows the equals sign directly, as in "WAVEQUIVER_CLOCK=:
    // not understood; it accepts ...".
    EXPECT_EQ(*err, std::string(row.name) + "=: not understood; it accepts " + std::string(row.accepts));
    Env env{{{std::string(row.name), ""}}};
    // The same empty value, now through the environment, must give the identical line. An empty
    // variable therefore counts as set and is not passed over in favour of the default.
    EXPECT_EQ(parse_settings(env.lookup(), s), err) << row.name;
  }
}

namespace {

// The four ports' wiring as one word each.
std::string port_wiring(const std::map<std::string, std::string>& vars) {
  MachineSettings s;
  // An error is returned as the result, so a row that fails to parse shows the reason in place of
  // the wiring.
  if (auto err = parse_settings(Env{vars}.lookup(), s)) return *err;
  std::string out;
  for (const ComSetting& c : s.com) {
    if (!out.empty()) out += ' ';
    // A port on a device is shown by its path, so the table also checks which device landed on
    // which port.
    out += c.kind == ComSetting::Kind::sim ? "sim" : c.kind == ComSetting::Kind::none ? "none" : c.device;
  }
  return out;
}

}  // namespace

TEST(Settings, PortsLeftAloneAreSimulatedOnlyWhileNoPortNamesADevice) {
  // Naming one device turns each port left unset from sim to none. Setting a port to none does
  // not: with COM2 as none and nothing else, the other three stay simulated. The device may be on
  // the first or the last port, so the rule cannot depend on the order in which ports are read.
  expect_table<std::map<std::string, std::string>, std::string>(
      {
          {{}, "sim sim sim sim"},
          {{{"WAVEQUIVER_COM2", "none"}}, "sim none sim sim"},
          {{{"WAVEQUIVER_COM4", "/dev/ttyS0"}}, "none none none /dev/ttyS0"},
          {{{"WAVEQUIVER_COM1", "/dev/ttyUSB0"}}, "/dev/ttyUSB0 none none none"},
          // Set by name, the simulated interface stays beside a device.
          {{{"WAVEQUIVER_COM4", "/dev/ttyUSB0"}, {"WAVEQUIVER_COM2", "sim"}}, "none sim none /dev/ttyUSB0"},
          {{{"WAVEQUIVER_COM1", "/dev/ttyUSB1"}, {"WAVEQUIVER_COM4", "/dev/ttyUSB0"}},
           "/dev/ttyUSB1 none none /dev/ttyUSB0"},
      },
      port_wiring);
}

// The network keyer: a port alone listens on the loopback address; an
// address must be four numbers 0-255; a port 1-65535. Unset, it is off.
TEST(Settings, KeyerTakesAPortOrAnAddressAndPort) {
  using Taken = std::tuple<bool, uint32_t, uint16_t>;  // on, address, port; off for a refused value
  expect_table<std::string, Taken>(
      {
          {"6789", {true, 0x7F000001, 6789}},
          {"127.0.0.1:6789", {true, 0x7F000001, 6789}},
          {"0.0.0.0:1", {true, 0, 1}},
          {"192.168.1.20:65535", {true, 0xC0A80114, 65535}},
          {"65536", {false, 0, 0}},
          {"0", {false, 0, 0}},
          {"127.0.0.1:", {false, 0, 0}},
          {":6789", {false, 0, 0}},
          {"127.0.0:6789", {false, 0, 0}},
          {"127.0.0.1.1:6789", {false, 0, 0}},
          {"127.0.0.256:6789", {false, 0, 0}},
          {"127..0.1:6789", {false, 0, 0}},
          {"0127.0.0.1:6789", {false, 0, 0}},
          {"localhost:6789", {false, 0, 0}},
          {"127.0.0.1:6789:1", {false, 0, 0}},
          {"-1", {false, 0, 0}},
      },
      [](const std::string& value) {
        Env env{{{"WAVEQUIVER_KEYER", value}}};
        MachineSettings s;
        if (parse_settings(env.lookup(), s)) return Taken{false, 0, 0};
        return Taken{s.keyer.on, s.keyer.address, s.keyer.port};
      });
  MachineSettings unset;
  ASSERT_FALSE(parse_settings(Env{}.lookup(), unset));
  EXPECT_FALSE(unset.keyer.on);
}

TEST(Settings, PttTakesRtsWithALeadAndATailInTheirRanges) {
  // Each result reads as the line's state, then lead and tail in milliseconds; unset they are 50
  // and 300. Lead and tail are taken even while PTT is off, and each may be 0. The upper limits,
  // 1000 and 5000, are the last values before the refused 1001 and 5001.
  expect_table<std::map<std::string, std::string>, std::string>(
      {
          {{}, "off 50 300"},
          {{{"WAVEQUIVER_PTT", "rts"}}, "rts 50 300"},
          {{{"WAVEQUIVER_PTT", "off"}, {"WAVEQUIVER_PTT_LEAD_MS", "0"}}, "off 0 300"},
          {{{"WAVEQUIVER_PTT", "rts"}, {"WAVEQUIVER_PTT_LEAD_MS", "1000"}, {"WAVEQUIVER_PTT_TAIL_MS", "5000"}},
           "rts 1000 5000"},
          {{{"WAVEQUIVER_PTT_TAIL_MS", "0"}}, "off 50 0"},
      },
      [](const std::map<std::string, std::string>& vars) {
        MachineSettings s;
        if (auto err = parse_settings(Env{vars}.lookup(), s)) return *err;
        return std::string(s.ptt.rts ? "rts" : "off") + " " + std::to_string(s.ptt.lead_ms) + " " +
               std::to_string(s.ptt.tail_ms);
      });
}

// Where the speaker's sound goes, and the received line's tone: a named
// output device is kept whole (names hold colons); the monitor is off, or a
// pitch in the side tone's range. A refused value gives its one line.
TEST(Settings, AudioDeviceAndReceiveMonitor) {
  // Where no path is given, "auto" is followed by two spaces, one on each side of the empty path.
  // A monitor of 0 in the result means off, yet the text "0" is refused: silence has to be asked
  // for as "off", and a pitch must lie from 50 to 20000.
  expect_table<std::map<std::string, std::string>, std::string>(
      {
          {{}, "auto  monitor 0"},
          {{{"WAVEQUIVER_AUDIO", "device:USB Audio: Speakers (hw:2,0)"}},
           "device USB Audio: Speakers (hw:2,0) monitor 0"},
          {{{"WAVEQUIVER_AUDIO", "device:default"}}, "device default monitor 0"},
          {{{"WAVEQUIVER_RX_MONITOR", "600"}}, "auto  monitor 600"},
          {{{"WAVEQUIVER_RX_MONITOR", "off"}}, "auto  monitor 0"},
          {{{"WAVEQUIVER_RX_MONITOR", "50"}}, "auto  monitor 50"},
          {{{"WAVEQUIVER_RX_MONITOR", "20000"}}, "auto  monitor 20000"},
          {{{"WAVEQUIVER_AUDIO", "device:"}}, "refused WAVEQUIVER_AUDIO"},
          {{{"WAVEQUIVER_AUDIO", "Device:x"}}, "refused WAVEQUIVER_AUDIO"},
          {{{"WAVEQUIVER_RX_MONITOR", "0"}}, "refused WAVEQUIVER_RX_MONITOR"},
          {{{"WAVEQUIVER_RX_MONITOR", "49"}}, "refused WAVEQUIVER_RX_MONITOR"},
          {{{"WAVEQUIVER_RX_MONITOR", "20001"}}, "refused WAVEQUIVER_RX_MONITOR"},
          {{{"WAVEQUIVER_RX_MONITOR", "600Hz"}}, "refused WAVEQUIVER_RX_MONITOR"},
          {{{"WAVEQUIVER_RX_MONITOR", ""}}, "refused WAVEQUIVER_RX_MONITOR"},
      },
      [](const std::map<std::string, std::string>& vars) {
        MachineSettings s;
        if (auto err = parse_settings(Env{vars}.lookup(), s)) {
          // Each refused row sets a single variable, so the map's first key is the one the error
          // must name.
          const std::string name = vars.begin()->first;
          const bool one_line = err->rfind(name + "=", 0) != std::string::npos || err->find(name) != std::string::npos;
          // An error that lacks the name or runs over several lines is returned whole. It then
          // matches no row, and the failure shows its text.
          return std::string(one_line && err->find('\n') == std::string::npos ? "refused " + name : *err);
        }
        const char* kind = s.audio.kind == AudioSetting::Kind::device ? "device" : "auto";
        return std::string(kind) + " " + s.audio.path + " monitor " + std::to_string(s.rx_monitor_hz);
      });
}
