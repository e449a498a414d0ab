// SPDX-License-Identifier: GPL-3.0-or-later
// Saved settings: a file of WAVEQUIVER_NAME=value lines the operator keeps,
// read before the environment, which wins over it.
//
//   # the station's rig
//   WAVEQUIVER_COM4=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0
//   WAVEQUIVER_SIDETONE=700
//
// One setting a line, the value as written after the first '=' (no quotes,
// blanks around the name and the value ignored); blank lines and lines
// starting with '#' are comments. A later line of the same name wins.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings.h"

// Where the saved settings are read: $XDG_CONFIG_HOME/wavequiver/settings
// when XDG_CONFIG_HOME is an absolute path, else $HOME/.config/wavequiver/settings;
// empty when neither can be made.
std::string settings_file_path(const EnvLookup& env);

// Pre: path names a file of at most 64 KiB of outside text (or nothing).
// Reads it into out (name -> value). No file at path: nothing, no error.
// Gives one line naming the file and the line for a line that is no setting
// line, a name that is no setting, or a value the setting does not accept;
// and naming the file for one that cannot be read.
std::optional<std::string> read_settings_file(const std::string& path, std::map<std::string, std::string>& out);

// Pre: text is outside input of any bytes. Reads the lines of text (the
// file at path) into out as read_settings_file does; path only names it in
// the refusal.
std::optional<std::string> parse_settings_text(const std::string& path, std::string_view text,
                                               std::map<std::string, std::string>& out);

// The settings the machine is built with: those of the file at
// settings_file_path(env), then the environment's (through env), which win.
std::optional<std::string> load_settings(const EnvLookup& env, MachineSettings& out);
