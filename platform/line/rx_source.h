// SPDX-License-Identifier: GPL-3.0-or-later
// A line's timed levels, and what plays on the simulated interface's receive
// line: the seam between the interface (platform/serial) and the sources
// that feed it (edge lists, keyed text, the demo station, a replayed
// recording, a radio's audio through the tone detector).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct LineEdge {
  int64_t at_ns;  // interface time
  bool level;     // true: key down / signal present (mark)
  bool operator==(const LineEdge&) const = default;
};

// The tone a line made from audio follows and its signal-to-noise estimate.
struct RxAudioStatus {
  std::optional<double> tone_hz;  // none found yet
  std::optional<double> snr_db;   // key-down carrier against the noise in 2500 Hz
};

// What the interface puts on its receive line. Times are relative to the
// moment the line is first sampled (the source starts playing then).
struct RxSource {
  virtual ~RxSource() = default;
  virtual bool level_at(int64_t since_start_ns) = 0;
  // The time of the first level change strictly after t, if the source can
  // list its edges and has one. The recording uses it to write the line at its
  // true edge times; a source that cannot list them is recorded as sampled.
  virtual std::optional<int64_t> next_edge_after(int64_t /*since_start_ns*/) { return std::nullopt; }
  // No reader will ask about times before t again: a source may let its
  // edges before it go. Afterwards level_at and next_edge_after stay exact
  // from t on; next_edge_after for an earlier time gives an edge after that
  // time, though not always the first (enough to tell that the line changed).
  virtual void forget_before(int64_t /*since_start_ns*/) {}
  // Edges the source holds in memory now.
  virtual size_t edges_held() const { return 0; }
  // The receiver copies a station whose dit lasts this long: a line made from
  // audio matches its detector to that speed.
  virtual void receiver_dit(int64_t /*dit_ns*/) {}
  // The receiver follows the sender (it learns the speed from the line), and
  // the dit it tells is the sender's as far as it knows it: a line made from
  // audio follows a new dit without starting its detector afresh, and may
  // shorten the detector's filter to shortest_share of the dit while the
  // keying is off a grid of dits (hand keying). 0: it keys to a set speed.
  virtual void receiver_follows(double /*shortest_share*/) {}
  // For a line made from audio: how strongly the latest mark that ended at
  // or before t came in (its peak against the highest of the last few words;
  // 1: as strong as any); nullopt for other lines, or none known.
  virtual std::optional<double> mark_strength(int64_t /*since_start_ns*/) const { return std::nullopt; }
  // For a line made from audio: how high the latest gap that ended at or
  // before t rose away from the marks either side, in noise levels (a dit
  // too weak to open a mark leaves it well over the noise); nullopt likewise.
  virtual std::optional<double> gap_peak(int64_t /*since_start_ns*/) const { return std::nullopt; }
  // What a line made from audio hears; nullopt for other lines.
  virtual std::optional<RxAudioStatus> audio_status() const { return std::nullopt; }
  // For a source that ends (a file): the time by which it has played all of it.
  virtual std::optional<int64_t> length_ns() const { return std::nullopt; }
};
