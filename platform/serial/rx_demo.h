// SPDX-License-Identifier: GPL-3.0-or-later
// The demo station: calls at intervals at 25 wpm with varied traffic.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/line/rx_source.h"

inline constexpr int kDemoWpm = 25;

std::unique_ptr<RxSource> make_demo_source();
// The text of the demo station's transmission number n (0 first): the same
// for the same n on every run.
std::string demo_transmission_text(uint64_t n);
