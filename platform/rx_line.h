// SPDX-License-Identifier: GPL-3.0-or-later
// The receive line's face: what the program tells the sources behind a receive
// port (the speed its receiver copies) and what it reads back from them (what
// a line made from audio hears). The receiver itself reaches the line only
// through port_read and tick_wait.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/line/rx_source.h"
#include "platform/settings.h"

// The receiver reading msr_port copies a station whose dit lasts dit_passes
// passes of the tick countdown: a line made from audio matches its detector to
// that speed, from now on and for any source that replaces it. Ports not wired
// to the simulated interface ignore it.
void rx_line_copy_speed(uint16_t msr_port, double dit_passes);
// The receiver reading msr_port follows the sender, and a line made from audio
// may shorten its detector's filter to shortest_share of the dit on hand
// keying (see RxSource::receiver_follows); 0: it keys to a set speed.
void rx_line_follow_sender(uint16_t msr_port, double shortest_share);

// On a line made from audio, read by the receiver reading msr_port: how
// strongly the latest mark that has ended came in, and how high the latest
// gap that has ended rose (RxSource::mark_strength, gap_peak); nullopt on
// other lines.
std::optional<double> rx_line_mark_strength(uint16_t msr_port);
std::optional<double> rx_line_gap_peak(uint16_t msr_port);

// What the receive line made from audio hears; nullopt for other sources.
std::optional<RxAudioStatus> rx_line_audio_status();

// The receiver the operator chose for the receive line.
ReceiverSetting rx_line_receiver();

// True once the receive line's source is one that ends (a recording) and has
// played all of it.
bool rx_line_played_out();
