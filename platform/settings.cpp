// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// Turns environment variables into a MachineSettings and reports the first bad value as one line
// of text. parse_settings asks the lookup for one variable after another; an unset one leaves its
// field as it was, and a value that does not parse ends the run with a message built here.
// parse_rx handles the receive source, which has several forms. check_setting_names works apart
// from this, comparing the environment's names with kKnownSettings. The parser does not read that
// table, so a new setting needs both a row there and a branch in parse_settings.
std::string bad(const char* name, std::string_view value, std::string_view accepts) {
  return std::string(name) + "=" + std::string(value) + ": not understood; it accepts " + std::string(accepts);
}

// A whole decimal integer in [lo, hi], nothing else.
std::optional<long> whole_number(std::string_view s, long lo, long hi) {
  // Nine digits keep v within even a 32-bit long. Leading zeros count too, so 0000000050 is
  // refused.
  if (s.empty() || s.size() > 9) return std::nullopt;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// A prefix without its argument, such as "vcd:", matches no branch and reaches the error at the
// end. rx is changed only once the value is accepted.
std::optional<std::string> parse_rx(std::string_view v, RxSetting& rx) {
  const char* name = "WAVEQUIVER_RX";
  const char* accepts =
      "demo, idle, text:WPM:TEXT, file:WPM:PATH, vcd:PATH, audio, audio:NAME or wav:PATH, with WPM "
      "from 1 to 100";
  if (v == "demo") {
    rx.kind = RxSetting::Kind::demo;
    return std::nullopt;
  }
  if (v == "idle") {
    rx.kind = RxSetting::Kind::idle;
    return std::nullopt;
  }
  if (v.starts_with("vcd:") && v.size() > 4) {
    rx.kind = RxSetting::Kind::vcd;
    rx.path = std::string(v.substr(4));
    return std::nullopt;
  }
  if (v == "audio" || (v.starts_with("audio:") && v.size() > 6)) {
    rx.kind = RxSetting::Kind::audio;
    // The default device is spelled "audio" and leaves path empty; "audio:" with no name is
    // refused.
    rx.path = v == "audio" ? std::string() : std::string(v.substr(6));
    return std::nullopt;
  }
  if (v.starts_with("wav:") && v.size() > 4) {
    rx.kind = RxSetting::Kind::wav;
    rx.path = std::string(v.substr(4));
    return std::nullopt;
  }
  const bool text = v.starts_with("text:");
  const bool file = v.starts_with("file:");
  if (text || file) {
    // Both prefixes are five characters long. Only the first colon after them separates, so
    // "text:20:CQ:K" gives 20 WPM and the text "CQ:K".
    const std::string_view rest = v.substr(5);
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return bad(name, v, accepts);
    const auto wpm = whole_number(rest.substr(0, colon), 1, 100);
    if (!wpm) return bad(name, v, accepts);
    const std::string_view tail = rest.substr(colon + 1);
    // An empty text is accepted, an empty file path is not.
    if (file && tail.empty()) return bad(name, v, accepts);
    rx.kind = text ? RxSetting::Kind::text : RxSetting::Kind::file;
    rx.wpm = static_cast<int>(*wpm);
    (text ? rx.text : rx.path) = std::string(tail);
    return std::nullopt;
  }
  return bad(name, v, accepts);
}

constexpr std::string_view kPrefix = "WAVEQUIVER_";

constexpr SettingInfo kKnownSettings[] = {
    {"WAVEQUIVER_CLOCK", "real, or virtual (time moves only inside the busy-wait ticks)", "real"},
    {"WAVEQUIVER_PASS_NS", "nanoseconds one busy-loop pass lasts, a decimal number", "1000000/993"},
    {"WAVEQUIVER_COM1", "sim (the simulated interface), none, or a serial device path", "sim"},
    {"WAVEQUIVER_COM2", "sim, none, or a serial device path", "sim"},
    {"WAVEQUIVER_COM3", "sim, none, or a serial device path", "sim"},
    {"WAVEQUIVER_COM4", "sim, none, or a serial device path; its DTR is the key line", "sim"},
    {"WAVEQUIVER_RX", "demo, idle, text:WPM:TEXT, file:WPM:PATH, vcd:PATH, audio[:NAME], wav:PATH", "demo"},
    {"WAVEQUIVER_RX_TONE", "the tone to copy from audio, 200 to 1300 Hz", "found by itself"},
    {"WAVEQUIVER_RECORD", "a VCD file to write of the key line and the receive line", "off"},
    {"WAVEQUIVER_AUDIO", "auto (the sound card if there is one), none, or a .wav path", "auto"},
    {"WAVEQUIVER_SIDETONE", "Hz of an audible tone while keyed: 0 (off) or 50 to 20000", "0"},
    {"WAVEQUIVER_REALTIME", "auto (real-time timing where allowed), off, or require", "auto"},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const SettingInfo> known_settings() { return kKnownSettings; }

std::optional<std::string> check_setting_names(const char* const* envp) {
  for (; envp && *envp; ++envp) {
    const std::string_view entry(*envp);
    if (!entry.starts_with(kPrefix)) continue;
    // Without an '=' find gives npos, and substr then takes the whole entry.
    const std::string_view name = entry.substr(0, entry.find('='));
    bool known = false;
    for (const SettingInfo& s : kKnownSettings) known = known || s.name == name;
    if (known) continue;
    std::string line = std::string(name) + " is not a setting of this program; the settings are ";
    for (const SettingInfo& s : kKnownSettings) {
      // Comparing addresses picks out the first row, which gets no comma before it.
      if (&s != kKnownSettings) line += ", ";
      line += s.name;
    }
    return line;
  }
  return std::nullopt;
}

std::optional<std::string> parse_settings(const EnvLookup& env, MachineSettings& out) {
  if (const char* v = env("WAVEQUIVER_CLOCK")) {
    const std::string_view s(v);
    if (s == "real") out.clock = ClockKind::real;
    else if (s == "virtual") out.clock = ClockKind::virtual_time;
    else return bad("WAVEQUIVER_CLOCK", s, "real or virtual");
  }
  if (const char* v = env("WAVEQUIVER_PASS_NS")) {
    const std::string_view s(v);
    char* end = nullptr;
    errno = 0;
    const double ns = std::strtod(v, &end);
    // strtod alone would also take signs, leading spaces, exponents, hex and "inf"; allowing only
    // digits and dots rules these out.
    const bool decimal = !s.empty() && s.find_first_not_of("0123456789.") == std::string_view::npos;
    // The end check catches what the character check lets by: "1.2.3" stops at the second dot, and
    // "." converts nothing. The largest value is one second a pass, written out as 1000000000.
    if (!decimal || errno != 0 || end != v + s.size() || !std::isfinite(ns) || ns <= 0 || ns > 1e9) {
      return bad("WAVEQUIVER_PASS_NS", s, "a decimal number of nanoseconds above 0, such as 1007.05");
    }
    out.pass_ns = ns;
  }
  for (int i = 0; i < 4; ++i) {
    // Names count from 1 and the array from 0: WAVEQUIVER_COM4 fills com[3].
    const std::string name = "WAVEQUIVER_COM" + std::to_string(i + 1);
    if (const char* v = env(name.c_str())) {
      const std::string_view s(v);
      ComSetting& com = out.com[static_cast<size_t>(i)];
      // Each accepted value replaces the whole setting, so no old device path stays beside sim or
      // none. A leading slash is what marks a device: "ttyS0" is refused.
      if (s == "sim") com = ComSetting{ComSetting::Kind::sim, {}};
      else if (s == "none") com = ComSetting{ComSetting::Kind::none, {}};
      else if (s.starts_with("/")) com = ComSetting{ComSetting::Kind::device, std::string(s)};
      else return bad(name.c_str(), s, "sim, none, or a serial device path such as /dev/ttyUSB0");
    }
  }
  if (const char* v = env("WAVEQUIVER_RX")) {
    if (auto err = parse_rx(v, out.rx)) return err;
  }
  if (const char* v = env("WAVEQUIVER_RECORD")) {
    // Set but empty is an error; leaving the variable unset is what keeps record_path untouched.
    if (*v == '\0') return bad("WAVEQUIVER_RECORD", v, "the path of a VCD file to write");
    out.record_path = v;
  }
  if (const char* v = env("WAVEQUIVER_AUDIO")) {
    // The length test below refuses a bare ".wav", and the ending has to be in lower case.
    const std::string_view s(v);
    if (s == "auto") out.audio = AudioSetting{AudioSetting::Kind::automatic, {}};
    else if (s == "none") out.audio = AudioSetting{AudioSetting::Kind::none, {}};
    else if (s.size() > 4 && s.ends_with(".wav")) out.audio = AudioSetting{AudioSetting::Kind::wav, std::string(s)};
    else return bad("WAVEQUIVER_AUDIO", s, "auto, none, or the path of a .wav file to write");
  }
  if (const char* v = env("WAVEQUIVER_SIDETONE")) {
    const auto hz = whole_number(v, 0, 20000);
    // whole_number checks the outer range and this cuts out the gap from 1 to 49: 0 and 50 pass,
    // 49 does not.
    if (!hz || (*hz != 0 && *hz < 50)) {
      return bad("WAVEQUIVER_SIDETONE", v, "0 (off) or a tone frequency from 50 to 20000 Hz");
    }
    out.sidetone_hz = static_cast<int>(*hz);
  }
  if (const char* v = env("WAVEQUIVER_REALTIME")) {
    const std::string_view s(v);
    if (s == "auto") out.realtime = RealtimeSetting::automatic;
    else if (s == "off") out.realtime = RealtimeSetting::off;
    else if (s == "require") out.realtime = RealtimeSetting::require;
    else return bad("WAVEQUIVER_REALTIME", s, "auto, off or require");
  }
  if (const char* v = env("WAVEQUIVER_RX_TONE")) {
    const auto hz = whole_number(v, 200, 1300);
    if (!hz) return bad("WAVEQUIVER_RX_TONE", v, "the tone to copy from audio, 200 to 1300 Hz");
    // parse_rx does not touch tone_hz, so the tone is kept whichever source was chosen.
    out.rx.tone_hz = static_cast<int>(*hz);
  }
  return std::nullopt;
}
