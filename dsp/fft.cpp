// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

// Computes a forward FFT by reordering the data by reversed index bits, then joining spectra of
// doubling length, without scaling the result.
void fft_in_place(std::vector<std::complex<float>>& data) {
  const size_t n = data.size();
  // j counts in bit-reversed order, and i < j swaps each pair once, as a second swap would undo
  // the first. For n = 8, index 1 trades with 4.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    const std::complex<float> step(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    for (size_t i = 0; i < n; i += len) {
      std::complex<float> w(1.0f, 0.0f);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<float> u = data[i + k];
        const std::complex<float> v = data[i + k + len / 2] * w;
        data[i + k] = u + v;
        data[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}
