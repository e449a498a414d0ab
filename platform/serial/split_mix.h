// SPDX-License-Identifier: GPL-3.0-or-later
// A small seeded generator (splitmix64) for made-up traffic: the same seed
// gives the same draws on every host and build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct SplitMix64 {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Pre: n > 0.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  template <size_t N>
  const char* pick(const std::array<const char*, N>& a) {
    return a[below(N)];
  }
};
