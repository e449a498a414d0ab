// SPDX-License-Identifier: GPL-3.0-or-later
// In-place radix-2 complex FFT, for the tone finder's spectra.
#pragma once

#include <complex>
#include <vector>

// Pre: data.size() is a power of two.
void fft_in_place(std::vector<std::complex<float>>& data);
