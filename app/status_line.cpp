// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/status_line.h"

#include <algorithm>

#include "app/transceive_state.h"
#include "platform/rx_line.h"
#include "windows/window.h"
#include "windows/window_output.h"

#include <cmath>
#include <cstdio>

namespace {

// The status row is built in layers: status_line_print writes the fixed text, then the tone and
// receive speed are put into its gaps at set columns. The two show functions skip writing when the
// value matches the one remembered here or in ts.rx_wpm_shown. Their texts have fixed widths, so a
// new one fully covers the old.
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
  // Clearing blanked these cells, so the record must say blank too; otherwise status_audio_show
  // would see unchanged text and leave them empty.
  g_audio_shown = std::string(status_audio_text({}, {}).size(), ' ');
  status_audio_show(ts);
  // Written directly because status_rx_speed_show would find rx_wpm_shown unchanged and return.
  if (ts.rx_wpm_shown > 0) {
    win_puts_at(ts.status_window, 1, STATUS_RX_SPEED_COL, status_rx_speed_text(ts.rx_wpm_shown).c_str());
    win_activate(ts.receive_window);
  }
}

std::string status_audio_text(const std::optional<double>& tone_hz, const std::optional<double>& snr_db) {
  char text[32];
  if (!tone_hz) return std::string(15, ' ');
  // The clamps keep each number within its columns, so the text is 15 characters with or without
  // an estimate.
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

std::string status_rx_speed_text(int wpm) {
  char text[16];
  std::string cells(10, ' ');
  if (wpm <= 0) return cells;
  // The cap makes "RX 999 wpm" the longest text, exactly the 10 cells.
  const int n = std::snprintf(text, sizeof text, "RX %d wpm", std::min(wpm, 999));
  return cells.replace(0, static_cast<size_t>(n), text);
}

void status_rx_speed_show(TransceiveState& ts, int wpm) {
  // Clamped before the comparison, or 1200 would never match the stored 999 and would be redrawn
  // each call.
  wpm = std::clamp(wpm, 0, 999);
  if (ts.status_window == 0 || wpm == ts.rx_wpm_shown) return;
  ts.rx_wpm_shown = static_cast<int16_t>(wpm);
  win_puts_at(ts.status_window, 1, STATUS_RX_SPEED_COL, status_rx_speed_text(wpm).c_str());
  win_activate(ts.receive_window);
}
