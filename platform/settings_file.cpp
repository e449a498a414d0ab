// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/settings_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/file/host_file.h"

namespace {

// Reads saved settings into a map of names and values and lays the environment over them.
// load_settings finds the path, has the file read and checked line by line, then gives
// parse_settings a lookup that tries the environment first and the map second. Values are stored
// as text and take effect only in that last step, in the table's order and not the file's.
constexpr size_t kMaxFileBytes = 64 * 1024;
// Counting '\r' as a blank lets files with CRLF line ends read the same.
constexpr std::string_view kBlanks = " \t\r";

std::string_view trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::string settings_file_path(const EnvLookup& env) {
  const char* xdg = env("XDG_CONFIG_HOME");
  // An unset, empty or relative XDG_CONFIG_HOME falls through to HOME.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/wavequiver/settings";
  const char* home = env("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/wavequiver/settings";
  return {};
}

std::optional<std::string> read_settings_file(const std::string& path, std::map<std::string, std::string>& out) {
  struct stat st {};
  // Only ENOENT counts as having no file; any other stat failure goes on to read_file.
  if (path.empty() || (stat(path.c_str(), &st) != 0 && errno == ENOENT)) return std::nullopt;
  std::string text;
  if (auto why = read_file(path, kMaxFileBytes, FileKinds::regular_only, text)) return path + ": " + *why;
  return parse_settings_text(path, text, out);
}

std::optional<std::string> parse_settings_text(const std::string& path, std::string_view text,
                                               std::map<std::string, std::string>& out) {
  std::string_view rest(text);
  for (int line_no = 1; !rest.empty(); ++line_no) {
    const size_t end = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, end));
    // A last line without a newline leaves rest empty, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = path + ":" + std::to_string(line_no) + ": ";
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      return where + "not a setting line; each line is WAVEQUIVER_NAME=value or a # comment";
    const std::string name(trimmed(line.substr(0, eq)));
    const std::string_view value = trimmed(line.substr(eq + 1));
    const SettingInfo* setting = find_setting(name);
    if (!setting) {
      // check_setting_names expects a null-terminated list of NAME=VALUE strings, so one is built
      // to borrow its message. It ignores names without the WAVEQUIVER_ prefix, and those get the
      // fallback text.
      const std::string entry = name + "=";
      const char* const names[] = {entry.c_str(), nullptr};
      return where + check_setting_names(names).value_or(name + " is not a setting of this program");
    }
    // The parse is a trial whose result is dropped, so that a bad value is reported with its line.
    // Even a line that a later one overrides must be valid.
    MachineSettings scratch;
    if (auto error = parse_setting(*setting, value, scratch)) return where + *error;
    out[name] = std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> load_settings(const EnvLookup& env, MachineSettings& out) {
  std::map<std::string, std::string> saved;
  if (auto error = read_settings_file(settings_file_path(env), saved)) return error;
  // A port set only in the file counts as set, so parse_settings does not change it to none. The
  // pointers given out stay good because saved is not changed until this returns.
  return parse_settings(
      [&](const char* name) -> const char* {
        if (const char* v = env(name)) return v;
        const auto it = saved.find(name);
        return it == saved.end() ? nullptr : it->second.c_str();
      },
      out);
}
