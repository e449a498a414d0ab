// SPDX-License-Identifier: GPL-3.0-or-later
// Sound devices that need no sound card: a private ALSA configuration
// (ALSA_CONFIG_PATH names it, so nothing of the host's sound set-up is read)
// whose devices are the paced test plugin (tests/support/alsa_paced). A
// device plays into a raw file and captures from one, 16-bit mono, at the
// pace of a real card. Header-only, for the unit and the end-to-end tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

struct PacedDevice {
  explicit PacedDevice(std::string n) : name(std::move(n)) {}
  PacedDevice& plays(std::string path) { return file = std::move(path), *this; }
  PacedDevice& captures(std::string path) { return infile = std::move(path), *this; }
  PacedDevice& at(int hz) { return rate = hz, *this; }
  PacedDevice& only(std::string playback_or_capture) { return direction = std::move(playback_or_capture), *this; }
  PacedDevice& gone_after_ms(int ms) { return fail_after_ms = ms, *this; }

  std::string name;        // "default" makes it the default device
  std::string file;        // what it plays, appended; empty: discarded
  std::string infile;      // what it captures; empty: silence
  int rate = 48000;        // the one rate it takes
  std::string direction;   // "playback" or "capture"; empty: both
  int fail_after_ms = -1;  // goes away this long after it first starts
};

// Writes the configuration into dir and gives its path.
inline std::string write_private_alsa(const std::filesystem::path& dir, const std::vector<PacedDevice>& devices) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / "asound.conf";
  std::ofstream out(path);
  out << "pcm_type.wq_paced { lib \"" << WQ_ALSA_PACED << "\" }\n";
  // A card that is not there, as on a machine without one (the sound
  // library cannot start on a configuration with no device at all).
  out << "pcm.wq_no_card { type hw card 99 }\n";
  for (const PacedDevice& d : devices) {
    out << "pcm." << (d.name == "default" ? "!default" : d.name) << " { type wq_paced rate " << d.rate;
    if (!d.file.empty()) out << " file \"" << d.file << "\"";
    if (!d.infile.empty()) out << " infile \"" << d.infile << "\"";
    if (!d.direction.empty()) out << " direction \"" << d.direction << "\"";
    if (d.fail_after_ms >= 0) out << " fail_after_ms " << d.fail_after_ms;
    out << " }\n";
  }
  return path.string();
}
