// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/rx_from_settings.h"

#include <string>

#include "platform/audio_in/audio_rx_source.h"
#include "platform/file/host_file.h"
#include "platform/serial/rx_demo.h"
#include "platform/serial/rx_sources.h"
#include "platform/serial/vcd_reader.h"

namespace {

// Writes the setting back in the form the error message quotes; rx.tone_hz is left out.
std::string setting_text(const RxSetting& rx) {
  switch (rx.kind) {
    case RxSetting::Kind::file: return "file:" + std::to_string(rx.wpm) + ":" + rx.path;
    case RxSetting::Kind::vcd: return "vcd:" + rx.path;
    case RxSetting::Kind::text: return "text:" + std::to_string(rx.wpm) + ":" + rx.text;
    case RxSetting::Kind::idle: return "idle";
    case RxSetting::Kind::demo: return "demo";
    case RxSetting::Kind::audio: return rx.path.empty() ? "audio" : "audio:" + rx.path;
    case RxSetting::Kind::wav: return "wav:" + rx.path;
  }
  return {};
}

// Being noreturn, it lets callers go on after a failed read without a return of their own.
[[noreturn]] void rx_error(const RxSetting& rx, const std::string& what) {
  throw SettingsError{"WAVEQUIVER_RX=" + setting_text(rx) + ": " + what};
}

// The wire a recording replays: rx if it ever changes, else key if that does
// (a recording of our own sending replays as reception), else a lone 1-bit
// wire of another tool, else a constant rx or key.
const VcdWire* replay_wire(const VcdFile& f) {
  const VcdWire* rx = nullptr;
  const VcdWire* key = nullptr;
  const VcdWire* lone = nullptr;
  int scalars = 0;
  for (const VcdWire& w : f.wires) {
    // Wider wires are passed over and not counted, so one 1-bit wire beside a bus still counts as
    // lone.
    if (w.width != 1) continue;
    ++scalars;
    lone = &w;
    // The first wire of a name wins.
    if (w.name == "rx" && !rx) rx = &w;
    if (w.name == "key" && !key) key = &w;
  }
  if (rx && !rx->edges.empty()) return rx;
  // An rx that stays constant gives way here: with no edges on rx and four on key, key is
  // replayed.
  if (key && !key->edges.empty()) return key;
  if (!rx && !key && scalars == 1) return lone;
  // Null when neither name exists and the 1-bit wires number zero, or two or more.
  return rx ? rx : key;
}

}  // namespace

std::unique_ptr<RxSource> make_rx_source(const RxSetting& rx, const Clock* clock) {
  switch (rx.kind) {
    case RxSetting::Kind::wav: {
      std::unique_ptr<RxSource> source;
      // A result is the error text and ends in a throw, so source is returned only when there was
      // none.
      if (auto e = make_wav_rx_source(rx.path, rx.tone_hz, source)) rx_error(rx, *e);
      return source;
    }
    case RxSetting::Kind::audio: {
      std::unique_ptr<RxSource> source;
      if (!clock) rx_error(rx, "");
      if (auto e = make_capture_rx_source(rx.path, rx.tone_hz, *clock, source)) rx_error(rx, *e);
      return source;
    }
    case RxSetting::Kind::idle: return make_edges_source({});
    case RxSetting::Kind::demo: return make_demo_source();
    case RxSetting::Kind::text: return make_text_source(rx.text, rx.wpm);
    case RxSetting::Kind::file: {
      std::string text;
      if (auto e = read_file(rx.path, kRxTextMaxBytes, FileKinds::any_but_directory, text)) rx_error(rx, *e);
      return make_text_source(std::move(text), rx.wpm);
    }
    case RxSetting::Kind::vcd: {
      VcdFile f;
      if (auto e = vcd_read_file(rx.path, f)) rx_error(rx, *e);
      // w points into f.wires, so f must live until the edges are copied for the source on return.
      const VcdWire* w = replay_wire(f);
      if (!w) rx_error(rx, "the recording has no 1-bit wire named rx or key");
      return make_edges_source(w->edges);
    }
  }
  // A kind no case names gets a line with no edges, as idle does.
  return make_edges_source({});
}
