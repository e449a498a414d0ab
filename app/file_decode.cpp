// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/file_decode.h"

#include <cstdlib>

#include "app/receive_port.h"
#include "app/run_state.h"
#include "app/rx_speed.h"
#include "app/speed_control.h"
#include "app/tracking_decode.h"
#include "morse/receiver.h"
#include "platform/audio_in/sound_file.h"
#include "platform/file/host_file.h"
#include "platform/pc.h"
#include "platform/rx_line.h"
#include "platform/settings_file.h"
#include "platform/term/cp437.h"

namespace {

// The receiver's pass count, worked out from the built-in delay count as the
// program does at start.
constexpr auto kRxDelayCount = static_cast<uint16_t>(rx_delay_count_for(BUILT_IN_DELAY_COUNT));

int fail(std::FILE* err, const std::string& line) {
  std::fprintf(err, "wavequiver: %s\n", line.c_str());
  return 2;
}

}  // namespace

int decode_file(const std::string& path, int wpm, std::FILE* out, std::FILE* err) {
  MachineSettings settings;
  if (auto error = load_settings([](const char* name) { return std::getenv(name); }, settings)) {
    return fail(err, *error);
  }
  // "-": standard input, held whole as a file the reader can seek in.
  HostFile input;
  std::string read_path = path;
  if (path == "-") {
    std::string why;
    input = HostFile::copy_of_standard_input(&why);
    if (!input.is_open()) return fail(err, "--decode -: " + why);
    read_path = input.path_while_open();
  }
  {
    SoundStream probe;
    if (auto error = probe.open(read_path)) return fail(err, "--decode " + path + ": " + *error);
  }
  settings.clock = ClockKind::virtual_time;
  for (ComSetting& c : settings.com) c = ComSetting{ComSetting::Kind::sim, {}};
  const int tone_hz = settings.rx.tone_hz;
  settings.rx = RxSetting{};
  settings.rx.kind = RxSetting::Kind::wav;
  settings.rx.path = read_path;
  settings.rx.tone_hz = tone_hz;
  settings.record_path.clear();
  settings.audio = AudioSetting{AudioSetting::Kind::none, {}};
  std::string copy;
  auto take = [&](uint16_t c) {
    const auto byte = static_cast<uint8_t>(c & 0xFF);
    if (byte == ' ') {
      if (!copy.empty() && copy.back() != ' ') copy += ' ';
      return;
    }
    append_utf8(copy, cp437_to_unicode(byte));
  };
  const uint16_t rx_port = receive_port_table[0];  // COM1
  const auto unit = static_cast<uint16_t>(3 * speed_dit_ticks(static_cast<int16_t>(wpm)));
  // No speed given: the tracking receiver finds it.
  const auto error = wpm == 0 ? decode_tracking(settings, rx_port, kRxDelayCount, take) : run_on_machine(settings, [&] {
    RxSpeedTold told;
    rx_speed_tell(told, rx_port, unit, kRxDelayCount);
    while (!rx_line_played_out()) take(receive_morse_char(rx_port, unit, kRxDelayCount));
    // The line stays low after the end: this call ends the last character.
    take(receive_morse_char(rx_port, unit, kRxDelayCount));
  });
  if (error) return fail(err, "--decode " + path + ": " + *error);
  while (!copy.empty() && copy.back() == ' ') copy.pop_back();
  std::fprintf(out, "%s\n", copy.c_str());
  return std::fflush(out) == 0 ? 0 : 1;
}
