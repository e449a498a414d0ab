// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in PC's settings, read from WAVEQUIVER_* environment variables.
// The program itself takes no arguments; these only set up the machine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/clock/pass_length.h"

struct ComSetting {
  enum class Kind { sim, none, device };
  Kind kind = Kind::sim;
  std::string device;  // host serial device path, for Kind::device
};

struct RxSetting {
  enum class Kind { demo, idle, text, file, vcd, audio, wav };
  Kind kind = Kind::demo;
  int wpm = 0;       // text, file
  std::string text;  // text
  std::string path;  // file, vcd, wav; audio: the capture device's name (empty: the default one)
  int tone_hz = 0;   // audio, wav: the tone to copy; 0: the detector finds it
};

struct AudioSetting {
  enum class Kind { automatic, none, wav, device };
  Kind kind = Kind::automatic;
  std::string path;  // wav; device: the output device's name
};

// Whether the timing thread asks for real-time priority (platform/process/realtime.h):
// automatic takes it where the system allows it and runs ordinary otherwise,
// require refuses to start without it.
enum class RealtimeSetting { automatic, off, require };

// What the machine's video BIOS and equipment list report (a test seam; the
// stand-in PC reports an 80x25 colour text mode unless told otherwise).
struct VideoReport {
  uint8_t mode = 3;                             // BIOS mode number (function 0x0F, AL)
  uint8_t cols = 80;                            // columns (function 0x0F, AH)
  uint8_t font_rows_dl = 24;                    // rows - 1 from function 0x1130 (DL); 0: the BIOS does not answer
  uint16_t equipment = 0x0020;                  // equipment list (INT 0x11); bits 4-5: 10 = 80x25 colour, 11 = mono
  std::optional<uint16_t> multitasker_segment;  // a DESQview-compatible multitasker's video buffer
};

// Which receiver reads the receive line: the fixed one at the set speed, or
// the one that learns the sender's speed and spacing.
enum class ReceiverSetting { fixed, tracking };

// Where the network keyer listens (WAVEQUIVER_KEYER): a UDP port on an IPv4
// address, in host byte order. Off unless set.
struct KeyerSetting {
  bool on = false;
  uint32_t address = 0x7F000001;  // 127.0.0.1
  uint16_t port = 0;
};

// The audible side tone's pitch, where one is asked for (0 is off).
inline constexpr int SIDETONE_MIN_HZ = 50;
inline constexpr int SIDETONE_MAX_HZ = 20000;

// PTT on the key port's RTS: up a lead before the first element after an idle
// key line, down a tail after the last one.
struct PttSetting {
  bool rts = false;  // off: RTS stays down, as the key port's writes leave it
  int lead_ms = 50;
  int tail_ms = 300;
};

struct MachineSettings {
  ClockKind clock = ClockKind::real;
  double pass_ns = DEFAULT_PASS_NS;
  std::array<ComSetting, 4> com{};
  RxSetting rx{};
  std::string record_path;  // empty: no recording
  std::string transcript_path;  // empty: no transcript
  AudioSetting audio{};
  int sidetone_hz = 0;
  int rx_monitor_hz = 0;  // the received line sounded at this pitch; 0: not
  RealtimeSetting realtime = RealtimeSetting::automatic;
  ReceiverSetting receiver = ReceiverSetting::fixed;
  KeyerSetting keyer{};
  PttSetting ptt{};
  VideoReport video{};
};

// A setting that names a file or device that cannot be used: the message names
// the variable. Thrown while the machine is built.
struct SettingsError {
  std::string message;
};

using EnvLookup = std::function<const char*(const char* name)>;

// One WAVEQUIVER_* variable the stand-in PC reads: its name, what it accepts
// and its default, as --help shows them, and its parser. A new setting is one
// more row of the table (and of the README's table and the manual page).
struct SettingInfo {
  std::string_view name;
  std::string_view accepts;
  std::string_view default_value;
  // Takes the value into out; false when the value is not one it accepts.
  bool (*parse)(std::string_view value, MachineSettings& out);
};

// Every WAVEQUIVER_* variable there is, in the order --help lists them and
// parse_settings reads them.
std::span<const SettingInfo> known_settings();

// The row named name exactly, or null.
const SettingInfo* find_setting(std::string_view name);

// Looks through envp ("NAME=VALUE" strings, null-terminated) for a name that
// starts with WAVEQUIVER_ but is no setting of ours (a misspelt WAVEQUIVER_COM5
// would otherwise be silently ignored). Gives one line naming the first such
// name and the names that exist.
std::optional<std::string> check_setting_names(const char* const* envp);

// Takes one value of a setting. On a bad value gives one line naming the
// variable, the value and what it accepts.
std::optional<std::string> parse_setting(const SettingInfo& setting, std::string_view value, MachineSettings& out);

// Reads every WAVEQUIVER_* variable through env. On a bad value gives the line
// of parse_setting, and leaves the settings partly filled.
std::optional<std::string> parse_settings(const EnvLookup& env, MachineSettings& out);
