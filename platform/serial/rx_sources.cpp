#include "platform/serial/rx_sources.h"

#include <algorithm>
#include <array>

#include "platform/audio_in/audio_rx_source.h"
#include "platform/file/host_file.h"
#include "platform/serial/vcd_reader.h"
#include "platform/settings.h"

EdgesSource::EdgesSource(std::vector<LineEdge> edges) {
  std::stable_sort(edges.begin(), edges.end(),
                   [](const LineEdge& a, const LineEdge& b) { return a.at_ns < b.at_ns; });
  append(edges);
}

void EdgesSource::append(const std::vector<LineEdge>& more) {
  for (const LineEdge& e : more) {
    const bool level = edges_.empty() ? false : edges_.back().level;
    if (e.level == level) continue;
    // Two changes at one instant: the second undoes the first.
    if (!edges_.empty() && edges_.back().at_ns >= e.at_ns) {
      edges_.pop_back();
      if (cursor_ > edges_.size()) cursor_ = edges_.size();
      continue;
    }
    edges_.push_back(e);
  }
}

bool EdgesSource::level_at(int64_t t) {
  extend_past(t);
  // Samples come in time order: walk on from the last one.
  if (cursor_ > 0 && edges_[cursor_ - 1].at_ns > t) {
    cursor_ = static_cast<size_t>(
        std::upper_bound(edges_.begin(), edges_.end(), t,
                         [](int64_t v, const LineEdge& e) { return v < e.at_ns; }) -
        edges_.begin());
  }
  while (cursor_ < edges_.size() && edges_[cursor_].at_ns <= t) ++cursor_;
  return cursor_ > 0 && edges_[cursor_ - 1].level;
}

std::optional<int64_t> EdgesSource::next_edge_after(int64_t t) {
  // Before what was let go: its last edge is one after t.
  if (last_forgotten_ns_ && t < *last_forgotten_ns_) return last_forgotten_ns_;
  extend_past(t);
  const auto it = std::upper_bound(edges_.begin(), edges_.end(), t,
                                   [](int64_t v, const LineEdge& e) { return v < e.at_ns; });
  if (it == edges_.end()) return std::nullopt;
  return it->at_ns;
}

void EdgesSource::forget_before(int64_t t) {
  // The edges before the last one at or before t can go; they go in batches,
  // so a long play moves each edge once.
  constexpr size_t kBatch = 4096;
  const auto after = std::upper_bound(edges_.begin(), edges_.end(), t,
                                      [](int64_t v, const LineEdge& e) { return v < e.at_ns; });
  const auto drop = static_cast<size_t>(after - edges_.begin());
  if (drop < kBatch + 1) return;
  const size_t n = drop - 1;  // the last edge at or before t stays: it gives the level at t
  last_forgotten_ns_ = edges_[n - 1].at_ns;
  edges_.erase(edges_.begin(), edges_.begin() + static_cast<std::ptrdiff_t>(n));
  cursor_ = cursor_ > n ? cursor_ - n : 0;
}

std::unique_ptr<RxSource> make_edges_source(std::vector<LineEdge> edges) {
  return std::make_unique<EdgesSource>(std::move(edges));
}

namespace {

constexpr std::array<const char*, 128> kMorse = [] {
  std::array<const char*, 128> t{};
  const char* letters[26] = {".-",   "-...", "-.-.", "-..",  ".",    "..-.", "--.",  "....", "..",
                             ".---", "-.-",  ".-..", "--",   "-.",   "---",  ".--.", "--.-", ".-.",
                             "...",  "-",    "..-",  "...-", ".--",  "-..-", "-.--", "--.."};
  const char* digits[10] = {"-----", ".----", "..---", "...--", "....-",
                            ".....", "-....", "--...", "---..", "----."};
  for (int i = 0; i < 26; ++i) t[static_cast<size_t>('A' + i)] = letters[i];
  for (int i = 0; i < 10; ++i) t[static_cast<size_t>('0' + i)] = digits[i];
  t['.'] = ".-.-.-";
  t[','] = "--..--";
  t['?'] = "..--..";
  t['/'] = "-..-.";
  t['='] = "-...-";
  t['-'] = "-....-";
  t['('] = "-.--.";
  t[')'] = "-.--.-";
  t[':'] = "---...";
  t[';'] = "-.-.-.";
  t['\''] = ".----.";
  t['"'] = ".-..-.";
  t['+'] = ".-.-.";
  t['@'] = ".--.-.";
  t['!'] = "-.-.--";
  return t;
}();

int64_t units_ns(int64_t units, int wpm) {
  // A dit is 1200/wpm ms; rounded once per edge, so long texts do not drift.
  const int64_t w = wpm;
  return (units * 1'200'000'000 + w / 2) / w;
}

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
    if (w.width != 1) continue;
    ++scalars;
    lone = &w;
    if (w.name == "rx" && !rx) rx = &w;
    if (w.name == "key" && !key) key = &w;
  }
  if (rx && !rx->edges.empty()) return rx;
  if (key && !key->edges.empty()) return key;
  if (!rx && !key && scalars == 1) return lone;
  return rx ? rx : key;
}

}  // namespace

const char* morse_code_of(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 128) return nullptr;
  const auto up = static_cast<size_t>((u >= 'a' && u <= 'z') ? u - 'a' + 'A' : u);
  return kMorse[up];
}

bool morse_text_next(MorseTextKeyer& k, std::vector<LineEdge>& out) {
  while (k.pos < k.text.size()) {
    const char c = k.text[k.pos++];
    const char before = k.prev;
    k.prev = c;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (c == '\n' && before == '\r') continue;  // CR LF is one line end
      k.u += 4;
      continue;
    }
    const char* code = morse_code_of(c);
    if (!code) continue;
    for (const char* e = code; *e; ++e) {
      out.push_back({k.start_ns + units_ns(k.u, k.wpm), true});
      k.u += *e == '-' ? 3 : 1;
      out.push_back({k.start_ns + units_ns(k.u, k.wpm), false});
      k.u += 1;
    }
    k.u += 2;  // the character's gap: three dits after its last element
    return true;
  }
  return false;
}

int64_t morse_text_end_ns(const MorseTextKeyer& k) { return k.start_ns + units_ns(k.u, k.wpm); }

std::vector<LineEdge> morse_text_edges(std::string_view text, int wpm, int64_t start_ns, int64_t* end_ns) {
  MorseTextKeyer k{std::string(text), wpm, start_ns};
  std::vector<LineEdge> edges;
  while (morse_text_next(k, edges)) {
  }
  if (end_ns) *end_ns = morse_text_end_ns(k);
  return edges;
}

namespace {

class TextSource : public EdgesSource {
 public:
  TextSource(std::string text, int wpm) : keyer_{std::move(text), wpm, 0} {}

 protected:
  void extend_past(int64_t t) override {
    std::vector<LineEdge> more;
    while (!done_ && (edges().empty() || edges().back().at_ns <= t)) {
      more.clear();
      if (!morse_text_next(keyer_, more)) {
        done_ = true;
        keyer_.text = {};  // all keyed: the text is not needed any more
      }
      append(more);
    }
  }

 private:
  MorseTextKeyer keyer_;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<RxSource> make_text_source(std::string text, int wpm) {
  return std::make_unique<TextSource>(std::move(text), wpm);
}

std::unique_ptr<RxSource> make_rx_source(const RxSetting& rx, const Clock* clock) {
  switch (rx.kind) {
    case RxSetting::Kind::wav: {
      std::string error;
      auto source = make_wav_rx_source(rx.path, rx.tone_hz, error);
      if (!source) rx_error(rx, error);
      return source;
    }
    case RxSetting::Kind::audio: {
      std::string error;
      auto source = clock ? make_capture_rx_source(rx.path, rx.tone_hz, *clock, error) : nullptr;
      if (!source) rx_error(rx, error);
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
      const VcdWire* w = replay_wire(f);
      if (!w) rx_error(rx, "the recording has no 1-bit wire named rx or key");
      return make_edges_source(w->edges);
    }
  }
  return make_edges_source({});
}
