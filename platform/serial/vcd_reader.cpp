// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/vcd_reader.h"

#include <cstring>
#include <limits>
#include <map>

#include "platform/file/host_file.h"

namespace {

// Wide enough for a time in any unit times femtoseconds per unit.
__extension__ typedef unsigned __int128 Wide;

// Splits the text without copying: each token is a view into text, so the text has to stay alive
// for the whole parse. An empty token can only mean the end, since next() skips whitespace before
// it cuts.
struct Tokens {
  std::string_view text;
  size_t pos = 0;
  int line = 1;

  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

  // The next whitespace-separated token; empty at the end.
  std::string_view next() {
    // Newlines are counted only while skipping ahead of a token, so after next() returns, line is
    // the line that token stands on and error texts can use it directly.
    while (pos < text.size() && space(text[pos])) {
      if (text[pos] == '\n') ++line;
      ++pos;
    }
    const size_t start = pos;
    while (pos < text.size() && !space(text[pos])) ++pos;
    return text.substr(start, pos - start);
  }
};

// A token as it may be shown in a message: printable, short.
std::string shown(std::string_view t) {
  std::string s;
  for (char c : t.substr(0, 24)) s += (c >= 0x21 && c <= 0x7E) ? c : '?';
  if (t.size() > 24) s += "...";
  return s;
}

std::string at_line(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Decimal digits only: no sign, no blanks, and empty input fails. On failure v may hold a partial
// value, so callers have to test the result first.
bool parse_u64(std::string_view s, uint64_t& v) {
  if (s.empty()) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so v * 10 + d cannot wrap. With v = 1844674407370955161, a next
    // digit of 5 just reaches the 64-bit maximum and passes, while 6 lowers the limit by one and
    // is refused.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  return true;
}

// "1us", "10 ns", "100ps": femtoseconds per time unit, 0 if not understood.
uint64_t timescale_fs(const std::string& scale) {
  size_t i = 0;
  while (i < scale.size() && scale[i] >= '0' && scale[i] <= '9') ++i;
  const std::string num = scale.substr(0, i);
  std::string unit = scale.substr(i);
  while (!unit.empty() && unit.front() == ' ') unit.erase(0, 1);
  uint64_t mult = 0;
  if (num == "1") mult = 1;
  else if (num == "10") mult = 10;
  else if (num == "100") mult = 100;
  else return 0;
  // The largest accepted scale, 100 s, is 10^17 femtoseconds and fits in 64 bits. Zero is never a
  // valid result, which leaves it free to mean failure.
  uint64_t fs = 0;
  if (unit == "s") fs = 1'000'000'000'000'000;
  else if (unit == "ms") fs = 1'000'000'000'000;
  else if (unit == "us") fs = 1'000'000'000;
  else if (unit == "ns") fs = 1'000'000;
  else if (unit == "ps") fs = 1'000;
  else if (unit == "fs") fs = 1;
  else return 0;
  return mult * fs;
}

// A single forward pass in two phases: run() takes the definitions up to $enddefinitions, then
// body() takes the value changes. Each step returns an error text or nullopt, and the first error
// ends the parse.
struct Parser {
  Tokens tok;
  VcdFile& out;
  std::vector<std::string> scopes;
  // Several $var entries may share one identifier, so each maps to a list of wires. Indices are
  // stored because out.wires reallocates as it grows; std::less<> allows lookup by string_view
  // without building a string.
  std::map<std::string, std::vector<size_t>, std::less<>> wires_of_id;
  // Current level of each wire, parallel to out.wires: var() has to extend both together.
  std::vector<bool> level;
  uint64_t fs_per_unit = 1'000'000;  // 1 ns when the file does not say
  bool have_time = false;
  int64_t now_ns = 0;

  // The tokens of a section up to its $end (which is consumed).
  std::optional<std::string> section(std::string_view keyword, std::vector<std::string_view>& body) {
    // Remembers where the section began, because at the end of the text tok.line is far from the
    // unclosed keyword.
    const int start = tok.line;
    for (;;) {
      const std::string_view t = tok.next();
      if (t.empty()) return at_line(start, std::string(keyword) + " has no $end");
      if (t == "$end") return std::nullopt;
      body.push_back(t);
    }
  }

  // The definitions, one function per section kind.
  using Body = std::vector<std::string_view>;

  std::optional<std::string> timescale(const Body& body, int line) {
    // "1 us" and "1us" both name one microsecond.
    std::string joined;
    for (auto t : body) joined += t;
    fs_per_unit = timescale_fs(joined);
    if (fs_per_unit == 0) {
      return at_line(line,
                     "timescale \"" + shown(joined) + "\" not understood (1, 10 or 100 of s, ms, us, ns, ps, fs)");
    }
    return std::nullopt;
  }

  std::optional<std::string> scope(const Body& body, int line) {
    if (body.size() < 2) return at_line(line, "$scope needs a type and a name");
    scopes.emplace_back(body[1]);
    return std::nullopt;
  }

  std::optional<std::string> upscope(int line) {
    if (scopes.empty()) return at_line(line, "$upscope outside any scope");
    scopes.pop_back();
    return std::nullopt;
  }

  std::optional<std::string> var(const Body& body, int line) {
    if (body.size() < 4) return at_line(line, "$var needs a type, a width, an identifier and a name");
    uint64_t width = 0;
    // The upper bound also keeps the cast to int below in range.
    if (!parse_u64(body[1], width) || width == 0 || width > 1'000'000) {
      return at_line(line, "$var width \"" + shown(body[1]) + "\" is not a positive number");
    }
    VcdWire w;
    // Nested scopes top and sim give "top.sim". Tokens after the name, such as a separate bit
    // range, are ignored.
    for (size_t i = 0; i < scopes.size(); ++i) w.scope += (i ? "." : "") + scopes[i];
    w.width = static_cast<int>(width);
    w.id = std::string(body[2]);
    w.name = std::string(body[3]);
    // The size before the push is the index the new wire is about to get.
    wires_of_id[w.id].push_back(out.wires.size());
    out.wires.push_back(std::move(w));
    level.push_back(false);
    return std::nullopt;
  }

  std::optional<std::string> declaration(std::string_view kw, bool& done) {
    // Taken before section() reads on, so errors name the keyword's line even when the body spans
    // several.
    const int line = tok.line;
    Body body;
    if (auto e = section(kw, body)) return e;
    if (kw == "$timescale") return timescale(body, line);
    if (kw == "$scope") return scope(body, line);
    if (kw == "$upscope") return upscope(line);
    if (kw == "$var") return var(body, line);
    if (kw == "$enddefinitions") done = true;
    // $comment, $date, $version and anything else: skipped.
    return std::nullopt;
  }

  std::optional<std::string> set_time(std::string_view t) {
    uint64_t units = 0;
    if (!parse_u64(t.substr(1), units)) return at_line(tok.line, "bad time \"" + shown(t) + "\"");
    // Multiplying first in 128 bits keeps the precision and cannot overflow. At 1 us, #5 is 5 *
    // 10^9 / 10^6 = 5000 ns; at 1 ps, #1500 is cut down to 1 ns.
    const Wide ns = static_cast<Wide>(units) * fs_per_unit / 1'000'000;
    if (ns > static_cast<Wide>(std::numeric_limits<int64_t>::max())) {
      return at_line(tok.line, "time \"" + shown(t) + "\" is too large");
    }
    const auto v = static_cast<int64_t>(ns);
    // An equal time is accepted, so different stamps that round to the same nanosecond pass and
    // their changes count as one instant.
    if (have_time && v < now_ns) return at_line(tok.line, "time " + shown(t) + " goes backwards");
    have_time = true;
    now_ns = v;
    if (v > out.end_ns) out.end_ns = v;
    return std::nullopt;
  }

  std::optional<std::string> change(std::string_view id, bool high) {
    const auto it = wires_of_id.find(id);
    if (it == wires_of_id.end()) return at_line(tok.line, "value for undeclared identifier \"" + shown(id) + "\"");
    for (size_t w : it->second) {
      VcdWire& wire = out.wires[w];
      if (wire.width != 1) continue;  // buses are not lines
      // Repeated values add no edge, so the edges of a wire alternate, starting with a rise. An
      // initial dump of 0 or x therefore leaves no trace. A pulse that rises and falls at 100 ns
      // pushes an edge and then pops it.
      if (level[w] == high) continue;
      level[w] = high;
      // Two changes at one instant: the second undoes the first.
      if (!wire.edges.empty() && wire.edges.back().at_ns == now_ns) wire.edges.pop_back();
      else wire.edges.push_back({now_ns, high});
    }
    return std::nullopt;
  }

  // The value changes, one function per kind of token.
  std::optional<std::string> scalar_change(std::string_view t) {
    if (t.size() < 2) return at_line(tok.line, "value \"" + shown(t) + "\" has no identifier");
    // Only '1' is high; x and z fall to low here. In "1!" the identifier is "!".
    return change(t.substr(1), t[0] == '1');
  }

  std::optional<std::string> vector_change(std::string_view t) {
    const std::string_view bits = t.substr(1);
    if (bits.empty() || bits.find_first_not_of("01xXzZ") != std::string_view::npos) {
      return at_line(tok.line, "bad vector value \"" + shown(t) + "\"");
    }
    const std::string_view id = tok.next();
    if (id.empty()) return at_line(tok.line, "vector value without an identifier");
    // A 1-bit wire given as a vector takes its last bit.
    return change(id, bits.back() == '1');
  }

  std::optional<std::string> real_change() {
    // Real values are dropped, but their identifier must still be consumed, or body() would take
    // it for the next value change.
    if (tok.next().empty()) return at_line(tok.line, "real value without an identifier");
    return std::nullopt;
  }

  static bool dump_keyword(std::string_view t) {
    return t == "$dumpvars" || t == "$dumpall" || t == "$dumpon" || t == "$dumpoff" || t == "$end";
  }

  std::optional<std::string> body() {
    for (;;) {
      const std::string_view t = tok.next();
      if (t.empty()) return std::nullopt;
      const char c = t[0];
      std::optional<std::string> e;
      if (c == '#') {
        e = set_time(t);
      } else if (c == '0' || c == '1' || c == 'x' || c == 'X' || c == 'z' || c == 'Z') {
        e = scalar_change(t);
      } else if (c == 'b' || c == 'B') {
        e = vector_change(t);
      } else if (c == 'r' || c == 'R') {
        e = real_change();
      } else if (dump_keyword(t)) {
        // Value changes inside these are ordinary changes; their $end closes them.
      } else if (c == '$') {
        Body skipped;
        e = section(t, skipped);
      } else {
        e = at_line(tok.line, "unexpected \"" + shown(t) + "\"");
      }
      if (e) return e;
    }
  }

  std::optional<std::string> run() {
    for (;;) {
      const std::string_view t = tok.next();
      if (t.empty()) return at_line(tok.line, "not a VCD file: no $enddefinitions");
      if (t[0] != '$' || t == "$end") {
        return at_line(tok.line, "not a VCD file: unexpected \"" + shown(t) + "\" among the definitions");
      }
      bool done = false;
      if (auto e = declaration(t, done)) return e;
      if (done) break;
    }
    return body();
  }
};

}  // namespace

std::optional<std::string> vcd_parse(std::string_view text, VcdFile& out) {
  // Clears earlier results. After an error, out keeps whatever was parsed before it, so it is
  // meaningful only when nullopt is returned.
  out = VcdFile{};
  // Positional initialisation: the values follow the order of Parser's fields, so reordering those
  // means changing this line too.
  Parser p{Tokens{text}, out, {}, {}, {}, 1'000'000, false, 0};
  return p.run();
}

std::optional<std::string> vcd_read_file(const std::string& path, VcdFile& out) {
  // The text dies on return, which is fine because wires hold their own copies of scope, name and
  // identifier. If reading fails, out is left untouched.
  std::string text;
  if (auto e = read_file(path, kVcdMaxBytes, FileKinds::any_but_directory, text)) return e;
  return vcd_parse(text, out);
}
