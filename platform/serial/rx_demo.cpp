// SPDX-License-Identifier: GPL-3.0-or-later
// The demo station: a made-up station that calls CQ at intervals and works
// an unheard partner through a short exchange (report, name, location, rig,
// 73). Call signs use the unallocated Q prefix, so none can be a real one.
// Every transmission's text comes from a fixed seed of its own: the traffic
// varies, and is the same on every run.
#include "platform/serial/rx_demo.h"

#include <array>
#include <string>

#include "platform/serial/rx_sources.h"
#include "platform/serial/split_mix.h"

namespace {

constexpr int64_t kFirstCallNs = 1'000'000'000;  // after the first sample
constexpr int64_t kMinPauseNs = 3'000'000'000;
constexpr int64_t kPauseSpreadNs = 3'000'000'000;
constexpr int kStepsPerQso = 4;

using Rng = SplitMix64;

constexpr std::array<const char*, 12> kNames = {"JIM",  "ANNA", "TOM",  "EVA", "BOB",  "KAI",
                                                "LENA", "PETE", "MARI", "OLE", "RUTH", "SAM"};
constexpr std::array<const char*, 10> kQths = {"OAKDALE", "RIVERTON",   "HILLVIEW",     "SEABROOK", "MILLTOWN",
                                               "ELM BAY", "NORTHFIELD", "STONEY CREEK", "LAKEVIEW", "FERNWOOD"};
constexpr std::array<const char*, 6> kRigs = {"HOMEBREW TCVR", "KIT TCVR", "OLD TUBE RIG",
                                              "QRP TCVR",      "SDR",      "HOMEBREW QRP RIG"};
constexpr std::array<const char*, 6> kPowers = {"5W", "10W", "50W", "100W", "2W", "20W"};
constexpr std::array<const char*, 6> kAntennas = {"DIPOLE", "VERTICAL", "LOOP", "LONG WIRE", "3 EL YAGI", "INV V"};
constexpr std::array<const char*, 7> kWeather = {"SUNNY", "RAIN", "CLOUDY", "COLD", "WARM", "SNOW", "WINDY"};
constexpr std::array<const char*, 7> kReports = {"599", "579", "589", "569", "559", "449", "339"};
constexpr std::array<const char*, 3> kGreetings = {"GM", "GA", "GE"};

std::string call_sign(Rng& r) {
  std::string c = "Q";
  c += static_cast<char>('A' + r.below(26));
  c += static_cast<char>('0' + r.below(10));
  const size_t letters = 2 + r.below(2);
  for (size_t i = 0; i < letters; ++i) c += static_cast<char>('A' + r.below(26));
  return c;
}

// A well-mixed seed for draw number n of a kind.
uint64_t seed(uint64_t kind, uint64_t n) {
  Rng r{kind + n};
  return r.next();
}

std::string twice(const std::string& s) { return s + " " + s; }

}  // namespace

std::string demo_transmission_text(uint64_t n) {
  const uint64_t qso = n / kStepsPerQso;
  Rng station{seed(0x5157'4151'0000'0000ull, qso)};  // who is on the air this time
  Rng r{seed(0xC0FF'EE00'0000'0000ull, n)};
  const std::string me = call_sign(station);
  const std::string you = call_sign(station);
  const std::string name = station.pick(kNames);
  const std::string qth = station.pick(kQths);
  const std::string over = you + " DE " + me;
  // Every choice is drawn here, in a fixed order, so the text depends on the
  // seed alone.
  const size_t variant = r.below(3);
  const std::string greeting = r.pick(kGreetings);
  const std::string report = r.pick(kReports);
  const std::string rig = r.pick(kRigs);
  const std::string power = r.pick(kPowers);
  const std::string antenna = r.pick(kAntennas);
  const std::string weather = r.pick(kWeather);
  switch (n % kStepsPerQso) {
    case 0:
      if (variant == 0) return "CQ CQ CQ DE " + me + " " + me + " " + me + " K";
      if (variant == 1) return "CQ CQ DE " + twice(me) + " PSE K";
      return "CQ CQ CQ DE " + twice(me) + " CQ DE " + me + " K";
    case 1:
      return over + " " + greeting + " TNX FER CALL UR RST " + twice(report) + " NAME " + twice(name) + " QTH " +
             twice(qth) + " HW? " + over + " KN";
    case 2:
      return over + " R R FB OM RIG " + rig + " PWR " + power + " ANT " + antenna + " WX " + weather + " " + over +
             " KN";
    default:
      if (variant == 0) return over + " TNX QSO 73 ES GL " + over + " SK";
      if (variant == 1) return over + " TNX FER NICE QSO HPE CUAGN 73 " + over + " SK";
      return over + " R TNX RPRT " + report + " 73 GL " + over + " SK";
  }
}

namespace {

class DemoSource : public EdgesSource {
 protected:
  void extend_past(int64_t t) override {
    while (!has_edge_after(t)) {
      int64_t end_ns = 0;
      append(morse_text_edges(demo_transmission_text(n_), kDemoWpm, next_start_ns_, &end_ns));
      Rng pause{seed(0x9A05'E000'0000'0000ull, n_)};
      next_start_ns_ = end_ns + kMinPauseNs + static_cast<int64_t>(pause.next() % kPauseSpreadNs);
      ++n_;
    }
  }

 private:
  uint64_t n_ = 0;
  int64_t next_start_ns_ = kFirstCallNs;
};

}  // namespace

std::unique_ptr<RxSource> make_demo_source() { return std::make_unique<DemoSource>(); }
