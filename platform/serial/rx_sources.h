// SPDX-License-Identifier: GPL-3.0-or-later
// Receive lines built from edges: a list of edges, and text keyed as
// International Morse (the demo station, platform/serial/rx_demo.h, and the
// choice from the settings, platform/serial/rx_from_settings.h, build on them).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/line_history.h"
#include "platform/line/rx_source.h"

// A receive line given as edges (times relative to the first sample); low
// before the first edge, and after the last edge its level holds.
std::unique_ptr<RxSource> make_edges_source(std::vector<LineEdge> edges);

// A line given by its edges (times from the source's start). The edges given
// are sorted, and only real changes of level are kept (two at one instant
// cancel out), so next_edge_after lists exactly the line's transitions. They
// go into the line's history as it plays.
class EdgesSource : public RxSource {
 public:
  explicit EdgesSource(std::vector<LineEdge> edges = {});
  bool level_at(int64_t since_start_ns) override;
  std::optional<int64_t> next_edge_after(int64_t since_start_ns) override;
  void forget_before(int64_t since_start_ns) override { played_.forget_before(since_start_ns); }
  size_t edges_held() const override { return played_.held().size() + (given_.size() - next_given_); }

 protected:
  // Makes sure that every edge up to t, and the first one after it, is in the
  // history: from the edges given, or generated as the line plays (sources
  // that make their edges override it).
  virtual void extend_past(int64_t t);
  // Generated edges, which must lie after the last one.
  void append(const std::vector<LineEdge>& more);
  // Whether the history has an edge after t yet.
  bool has_edge_after(int64_t t) const;

 private:
  std::vector<LineEdge> given_;  // not yet played from next_given_ on
  size_t next_given_ = 0;
  LineHistory played_;
};

// The International Morse code of c (ITU-R M.1677-1 letters, digits and
// . , ? / = - ( ) : ; ' " + @ !), lower case as upper; nullptr for none.
const char* morse_code_of(char c);

// Text keyed with standard timing: a dit of 1200/wpm ms, elements one dit
// apart, characters three, words seven (each space, tab or line end adds four
// dits to the three after a character). Characters without a code are
// skipped. Edges are relative to start_ns; end_ns (if given) receives the end
// of the final gap. The line ends low.
std::vector<LineEdge> morse_text_edges(std::string_view text, int wpm, int64_t start_ns = 0, int64_t* end_ns = nullptr);

// The same keying one character at a time, for sources that make their edges
// as they play.
struct MorseTextKeyer {
  std::string text;
  int wpm = 20;
  int64_t start_ns = 0;
  size_t pos = 0;  // next character of text
  int64_t u = 0;   // time in dits from start_ns
  char prev = 0;
};
// Appends the edges of the next character that has a code (blanks before it
// add their gaps) and gives true; false at the end of the text.
bool morse_text_next(MorseTextKeyer& k, std::vector<LineEdge>& out);
// The end of the gap after what has been keyed so far.
int64_t morse_text_end_ns(const MorseTextKeyer& k);

// Text keyed as it plays: only the edges not yet played are held.
std::unique_ptr<RxSource> make_text_source(std::string text, int wpm);
