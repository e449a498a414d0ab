// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the saved settings' reader: any bytes are read to an end without a
// fault; a refusal is one line naming the file; what is taken is a setting
// of the table with a value it accepts, and reading the same text again gives
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> taken;
  const auto error = parse_settings_text("settings", text, taken);
  if (error && (error->find('\n') != std::string::npos || !error->starts_with("settings:"))) std::abort();
  if (error) return 0;
  for (const auto& [name, value] : taken) {
    const SettingInfo* row = find_setting(name);
    MachineSettings s;
    if (!row || parse_setting(*row, value, s)) std::abort();
  }
  std::map<std::string, std::string> again;
  if (parse_settings_text("settings", text, again) || again != taken) std::abort();
  return 0;
}
