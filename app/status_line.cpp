// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/status_line.h"

#include <algorithm>

#include "app/transceive.h"
#include "platform/rx_line.h"
#include "windows/window.h"
#include "windows/window_output.h"

#include <cmath>
#include <cstdio>

namespace {

std::string g_audio_shown;  // what the cells hold now

}  // namespace

void status_line_print(const TransceiveState& ts) {
  win_printf(" Speed = %i                      Wavequiver                      Version 1.05", ts.speed_wpm);
}

void status_refresh(const TransceiveState& ts) {
  win_clear(ts.status_window);
  win_activate(ts.status_window);
  status_line_print(ts);
  win_activate(ts.receive_window);
  g_audio_shown = std::string(status_audio_text({}, {}).size(), ' ');
  status_audio_show(ts);
}

std::string status_audio_text(const std::optional<double>& tone_hz, const std::optional<double>& snr_db) {
  char text[32];
  if (!tone_hz) return std::string(15, ' ');
  const long hz = std::lround(std::clamp(*tone_hz, 0.0, 9999.0));
  if (snr_db) {
    std::snprintf(text, sizeof text, "%5ld Hz %+3ld dB", hz, std::lround(std::clamp(*snr_db, -99.0, 99.0)));
  } else {
    std::snprintf(text, sizeof text, "%5ld Hz       ", hz);
  }
  return text;
}

void status_audio_show(const TransceiveState& ts) {
  const auto status = rx_line_audio_status();
  if (!status || ts.status_window == 0) return;
  const std::string text = status_audio_text(status->tone_hz, status->snr_db);
  if (text == g_audio_shown) return;
  g_audio_shown = text;
  win_puts_at(ts.status_window, 1, STATUS_AUDIO_COL, text.c_str());
  win_activate(ts.receive_window);
}
