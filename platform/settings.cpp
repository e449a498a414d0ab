// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// Turns the text of each setting into fields of MachineSettings by way of one table, kSettings,
// whose rows pair a variable's name with its parser and its help text. parse_settings walks the
// rows in order, asks the lookup for each name and stops at the first value its parser refuses. A
// last pass over the COM ports follows, since it depends on all four of them. The parsers store
// nothing for a value they refuse. check_setting_names uses the same table to catch names that
// have no row.
constexpr std::string_view kPrefix = "WAVEQUIVER_";
// The position is the port's index: kComNames[i] belongs to out.com[i] and parse_com<i>, and
// parse_settings relies on that match.
constexpr const char* kComNames[] = {"WAVEQUIVER_COM1", "WAVEQUIVER_COM2", "WAVEQUIVER_COM3", "WAVEQUIVER_COM4"};

// A whole decimal integer in [lo, hi], nothing else.
std::optional<long> whole_number(std::string_view s, long lo, long hi) {
  // Nine digits keep v at or below 999999999, which fits a 32-bit long, so the sum below cannot
  // overflow. Leading zeros count towards the nine.
  if (s.empty() || s.size() > 9) return std::nullopt;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

bool parse_clock(std::string_view v, MachineSettings& out) {
  if (v == "real") out.clock = ClockKind::real;
  else if (v == "virtual") out.clock = ClockKind::virtual_time;
  else return false;
  return true;
}

// A pass length is taken only where a tick of the built-in delay count lasts
// 0.1 ms to 10 ms: far enough either side of the millisecond it is meant to
// last for a calibration to find, never a dit of hours on a real key line.
constexpr double kShortestTickNs = 100'000;
constexpr double kLongestTickNs = 10'000'000;

bool parse_pass_ns(std::string_view v, MachineSettings& out) {
  // Only digits and points get through, because strtod would also take a sign, leading blanks, an
  // exponent, hexadecimal, inf or nan.
  if (v.empty() || v.size() > 32 || v.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  const std::string text(v);
  char* end = nullptr;
  errno = 0;
  const double ns = std::strtod(text.c_str(), &end);
  // The end check refuses text that strtod reads only in part, such as "1.2.3", or not at all,
  // such as ".".
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(ns)) return false;
  // The limits apply to a whole tick, not to one pass. 1007.05 ns times 993 passes is about
  // 1000001 ns, or 1 ms, and is taken; 100 ns gives 99300 ns and is refused as too short.
  const double tick_ns = ns * BUILT_IN_DELAY_COUNT;
  if (tick_ns < kShortestTickNs || tick_ns > kLongestTickNs) return false;
  out.pass_ns = ns;
  return true;
}

// SettingInfo::parse is a plain function pointer with no room for a port number, so the port is a
// template argument.
template <size_t Index>
bool parse_com(std::string_view v, MachineSettings& out) {
  ComSetting& com = out.com[Index];
  // The whole ComSetting is replaced, so a device path from an earlier value does not linger
  // beside sim or none.
  if (v == "sim") com = ComSetting{ComSetting::Kind::sim, {}};
  else if (v == "none") com = ComSetting{ComSetting::Kind::none, {}};
  else if (v.starts_with("/")) com = ComSetting{ComSetting::Kind::device, std::string(v)};
  else return false;
  return true;
}

// Sets only the fields its kind uses and leaves tone_hz alone, as that belongs to
// WAVEQUIVER_RX_TONE.
bool parse_rx(std::string_view v, MachineSettings& out) {
  RxSetting& rx = out.rx;
  if (v == "demo") {
    rx.kind = RxSetting::Kind::demo;
    return true;
  }
  if (v == "idle") {
    rx.kind = RxSetting::Kind::idle;
    return true;
  }
  // The size test refuses a bare "vcd:" with no path after it; audio: and wav: are held to the
  // same rule.
  if (v.starts_with("vcd:") && v.size() > 4) {
    rx.kind = RxSetting::Kind::vcd;
    rx.path = std::string(v.substr(4));
    return true;
  }
  if (v == "audio" || (v.starts_with("audio:") && v.size() > 6)) {
    rx.kind = RxSetting::Kind::audio;
    // Plain "audio" leaves the path empty, which stands for the default capture device.
    rx.path = v == "audio" ? std::string() : std::string(v.substr(6));
    return true;
  }
  if (v.starts_with("wav:") && v.size() > 4) {
    rx.kind = RxSetting::Kind::wav;
    rx.path = std::string(v.substr(4));
    return true;
  }
  const bool text = v.starts_with("text:");
  const bool file = v.starts_with("file:");
  if (!text && !file) return false;
  const std::string_view rest = v.substr(5);
  // Only the first colon after the prefix separates, so the text or path may hold more of them:
  // "text:20:CQ: TEST" gives 20 wpm and "CQ: TEST".
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  const auto wpm = whole_number(rest.substr(0, colon), 1, 100);
  if (!wpm) return false;
  const std::string_view tail = rest.substr(colon + 1);
  // An empty text is accepted, but an empty path is not.
  if (file && tail.empty()) return false;
  rx.kind = text ? RxSetting::Kind::text : RxSetting::Kind::file;
  rx.wpm = static_cast<int>(*wpm);
  (text ? rx.text : rx.path) = std::string(tail);
  return true;
}

bool parse_rx_tone(std::string_view v, MachineSettings& out) {
  // 0, the field's value for a tone the detector finds, is outside the range: that choice is made
  // by leaving the variable unset.
  const auto hz = whole_number(v, 200, 1300);
  if (!hz) return false;
  out.rx.tone_hz = static_cast<int>(*hz);
  return true;
}

bool parse_record(std::string_view v, MachineSettings& out) {
  if (v.empty()) return false;
  out.record_path = std::string(v);
  return true;
}

bool parse_transcript(std::string_view v, MachineSettings& out) {
  if (v.empty()) return false;
  out.transcript_path = std::string(v);
  return true;
}

bool parse_audio(std::string_view v, MachineSettings& out) {
  if (v == "auto") out.audio = AudioSetting{AudioSetting::Kind::automatic, {}};
  else if (v == "none") out.audio = AudioSetting{AudioSetting::Kind::none, {}};
  else if (v.size() > 4 && v.ends_with(".wav")) out.audio = AudioSetting{AudioSetting::Kind::wav, std::string(v)};
  else if (v.starts_with("device:") && v.size() > 7) {
    out.audio = AudioSetting{AudioSetting::Kind::device, std::string(v.substr(7))};
  } else return false;
  return true;
}

bool parse_sidetone(std::string_view v, MachineSettings& out) {
  const auto hz = whole_number(v, 0, SIDETONE_MAX_HZ);
  // 0 turns the tone off, and the gap from 1 up to just below SIDETONE_MIN_HZ is refused: 49
  // fails, 50 passes.
  if (!hz || (*hz != 0 && *hz < SIDETONE_MIN_HZ)) return false;
  out.sidetone_hz = static_cast<int>(*hz);
  return true;
}

bool parse_rx_monitor(std::string_view v, MachineSettings& out) {
  // Off is spelt out here; unlike the side tone, a plain 0 falls below the range and is refused.
  if (v == "off") {
    out.rx_monitor_hz = 0;
    return true;
  }
  const auto hz = whole_number(v, SIDETONE_MIN_HZ, SIDETONE_MAX_HZ);
  if (!hz) return false;
  out.rx_monitor_hz = static_cast<int>(*hz);
  return true;
}

// A dotted IPv4 address: four numbers 0-255, each of one to three digits.
std::optional<uint32_t> ipv4_address(std::string_view s) {
  uint32_t a = 0;
  for (int part = 0; part < 4; ++part) {
    // The last part takes all that is left, so a fourth dot or trailing text ends up in
    // whole_number and is refused.
    const size_t dot = part < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos || dot > 3) return std::nullopt;
    const auto byte = whole_number(s.substr(0, dot), 0, 255);
    if (!byte) return std::nullopt;
    a = a << 8 | static_cast<uint32_t>(*byte);
    s.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return a;
}

// PORT, or ADDRESS:PORT.
bool parse_keyer(std::string_view v, MachineSettings& out) {
  // Filled in locally and copied to out only at the end, so a good address followed by a bad port
  // changes nothing. A port alone keeps the default address.
  KeyerSetting keyer;
  keyer.on = true;
  const size_t colon = v.find(':');
  if (colon != std::string_view::npos) {
    const auto address = ipv4_address(v.substr(0, colon));
    if (!address) return false;
    keyer.address = *address;
    v.remove_prefix(colon + 1);
  }
  const auto port = whole_number(v, 1, 65535);
  if (!port) return false;
  keyer.port = static_cast<uint16_t>(*port);
  out.keyer = keyer;
  return true;
}

bool parse_realtime(std::string_view v, MachineSettings& out) {
  if (v == "auto") out.realtime = RealtimeSetting::automatic;
  else if (v == "off") out.realtime = RealtimeSetting::off;
  else if (v == "require") out.realtime = RealtimeSetting::require;
  else return false;
  return true;
}

bool parse_receiver(std::string_view v, MachineSettings& out) {
  if (v == "fixed") out.receiver = ReceiverSetting::fixed;
  else if (v == "tracking") out.receiver = ReceiverSetting::tracking;
  else return false;
  return true;
}

// The pass length's default as --help shows it: one millisecond over the
// built-in delay count, whose digits the text must end with.
constexpr const char* kPassNsDefault = "1000000/993";
// Compares digits from the right while dividing n down. For 993 it matches 3, 9 and 9 and must
// then meet the slash, so a text ending in "/1993" does not pass.
constexpr bool ends_with_number(std::string_view text, int n) {
  for (; n > 0; n /= 10, text.remove_suffix(1)) {
    if (text.empty() || text.back() != '0' + n % 10) return false;
  }
  return !text.empty() && text.back() == '/';
}
// Stops the build when BUILT_IN_DELAY_COUNT changes and the help text above still shows the old
// number.
static_assert(ends_with_number(kPassNsDefault, BUILT_IN_DELAY_COUNT));

constexpr const char* kComDefault = "sim; none once another port names a device";

bool parse_ptt(std::string_view v, MachineSettings& out) {
  // Touches only rts. The lead and tail have rows of their own and are checked even while PTT is
  // off.
  if (v == "off") out.ptt.rts = false;
  else if (v == "rts") out.ptt.rts = true;
  else return false;
  return true;
}

// A relay sequencer or an amplifier's changeover wants tens of milliseconds;
// a second covers the slowest vacuum relay, and more would only hold up
// every over.
bool parse_ptt_lead(std::string_view v, MachineSettings& out) {
  const auto ms = whole_number(v, 0, 1000);
  if (!ms) return false;
  out.ptt.lead_ms = static_cast<int>(*ms);
  return true;
}

// Five seconds bridges the pauses between words even at 5 wpm; longer would
// hold the transmitter for no one.
bool parse_ptt_tail(std::string_view v, MachineSettings& out) {
  const auto ms = whole_number(v, 0, 5000);
  if (!ms) return false;
  out.ptt.tail_ms = static_cast<int>(*ms);
  return true;
}

// Every setting, in the order --help lists them and they are read. What a row
// accepts is both its --help text and the end of its error line.
constexpr SettingInfo kSettings[] = {
    {"WAVEQUIVER_CLOCK", "real, or virtual (time moves only inside the busy-wait ticks)", "real", parse_clock},
    {"WAVEQUIVER_PASS_NS",
     "nanoseconds one busy-loop pass lasts: a decimal number that makes a tick of 993 passes last 0.1 ms to 10 ms "
     "(about 100.71 to 10070.49), such as 1007.05",
     kPassNsDefault, parse_pass_ns},
    {kComNames[0], "sim (the simulated interface), none, or a serial device path such as /dev/ttyUSB0", kComDefault,
     parse_com<0>},
    {kComNames[1], "sim, none, or a serial device path such as /dev/ttyUSB0", kComDefault, parse_com<1>},
    {kComNames[2], "sim, none, or a serial device path such as /dev/ttyUSB0", kComDefault, parse_com<2>},
    {kComNames[3], "sim, none, or a serial device path; its DTR is the key line", kComDefault, parse_com<3>},
    {"WAVEQUIVER_RX", "demo, idle, text:WPM:TEXT, file:WPM:PATH, vcd:PATH, audio[:NAME] or wav:PATH, WPM 1-100",
     "demo", parse_rx},
    {"WAVEQUIVER_RECEIVER",
     "fixed (copies senders at or below the set speed, down to about half, standard spacing) or tracking "
     "(learns the sender's speed, weight and spacing)",
     "fixed", parse_receiver},
    {"WAVEQUIVER_RX_TONE", "the tone to copy from audio, 200 to 1300 Hz", "found by itself", parse_rx_tone},
    {"WAVEQUIVER_RECORD", "the path of a VCD file to write of the key line and the receive line", "off",
     parse_record},
    {"WAVEQUIVER_TRANSCRIPT", "the path of a text file to add each received and sent line to, UTC-stamped",
     "off", parse_transcript},
    {"WAVEQUIVER_AUDIO",
     "auto (the sound card if there is one), none, the path of a .wav file to write, or device:NAME (an output "
     "device that --list-audio names, or a part of its name)",
     "auto", parse_audio},
    {"WAVEQUIVER_SIDETONE", "Hz of an audible tone while keyed: 0 (off) or 50 to 20000", "0", parse_sidetone},
    {"WAVEQUIVER_RX_MONITOR", "off, or Hz of a tone sounding the received line, 50 to 20000, beside the side tone",
     "off", parse_rx_monitor},
    {"WAVEQUIVER_KEYER",
     "a UDP port (1-65535), or ADDRESS:PORT with an IPv4 address, where loggers key the transmitter "
     "(the address 127.0.0.1 unless given)",
     "off", parse_keyer},
    {"WAVEQUIVER_REALTIME", "auto (real-time timing where allowed), off, or require", "auto", parse_realtime},
    {"WAVEQUIVER_PTT", "off, or rts (PTT on the key port's RTS, with the lead and tail below)", "off", parse_ptt},
    {"WAVEQUIVER_PTT_LEAD_MS", "milliseconds PTT is up before the first element, 0 to 1000", "50", parse_ptt_lead},
    {"WAVEQUIVER_PTT_TAIL_MS", "milliseconds PTT stays up after the last element, 0 to 5000", "300", parse_ptt_tail},
};

}  // namespace

// The table has static storage, so this span and the pointers find_setting gives stay valid for
// the whole run.
std::span<const SettingInfo> known_settings() { return kSettings; }

const SettingInfo* find_setting(std::string_view name) {
  for (const SettingInfo& s : kSettings) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::optional<std::string> check_setting_names(const char* const* envp) {
  // A null envp counts as an empty environment.
  for (; envp && *envp; ++envp) {
    const std::string_view entry(*envp);
    if (!entry.starts_with(kPrefix)) continue;
    // Without an '=' find gives npos, and the whole entry is taken as the name.
    const std::string_view name = entry.substr(0, entry.find('='));
    if (find_setting(name)) continue;
    std::string line = std::string(name) + " is not a setting of this program; the settings are ";
    for (const SettingInfo& s : kSettings) {
      // Comparing addresses tells the first row from the others, so the list does not begin with a
      // comma.
      if (&s != kSettings) line += ", ";
      line += s.name;
    }
    return line;
  }
  return std::nullopt;
}

std::optional<std::string> parse_setting(const SettingInfo& setting, std::string_view value, MachineSettings& out) {
  if (setting.parse(value, out)) return std::nullopt;
  return std::string(setting.name) + "=" + std::string(value) + ": not understood; it accepts " +
         std::string(setting.accepts);
}

std::optional<std::string> parse_settings(const EnvLookup& env, MachineSettings& out) {
  for (const SettingInfo& s : kSettings) {
    const std::string name(s.name);
    // Null means unset. A variable set to an empty string still goes to its parser, and every
    // parser in the table refuses one, so "WAVEQUIVER_RX=" is an error and not a way to ask for
    // the default.
    if (const char* v = env(name.c_str())) {
      if (auto error = parse_setting(s, v, out)) return error;
    }
  }
  // A station on a real device hears no simulated station on the ports it
  // left alone: taken for a signal on the air, it would mislead.
  const bool any_device = std::any_of(out.com.begin(), out.com.end(),
                                      [](const ComSetting& c) { return c.kind == ComSetting::Kind::device; });
  for (size_t i = 0; any_device && i < out.com.size(); ++i) {
    // The lookup is asked again because out.com cannot tell a default sim from a chosen one. With
    // COM1 set to sim, COM4 to /dev/ttyUSB0 and the others unset, COM1 stays simulated while COM2
    // and COM3 become none.
    if (!env(kComNames[i])) out.com[i] = ComSetting{ComSetting::Kind::none, {}};
  }
  return std::nullopt;
}
