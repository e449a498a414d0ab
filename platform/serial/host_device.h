// SPDX-License-Identifier: GPL-3.0-or-later
// A host serial device's modem lines as a PC port's modem lines.
//
// DTR and RTS are driven through TIOCMBIS/TIOCMBIC, only when they change; CTS,
// DSR, RI and DCD are read with TIOCMGET by a watcher thread (TIOCMIWAIT where
// the driver offers it, else a fine poll) that timestamps every change into a
// line history, so a sample reads the line as it was at its nominal time.
//
// Opening: O_NOCTTY (never our controlling terminal), O_NONBLOCK (no wait for
// carrier; cleared after), exclusive use (TIOCEXCL), raw mode with HUPCL and
// CLOCAL, both outputs off. Closing: outputs off, the original settings back.
// A device lost during the run (EIO, ENXIO, ENODEV) reads as a quiet line from
// then on and leaves one note for after the program ends.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial/modem_lines.h"

class Clock;
struct HostDevice;

// Lines of the device at path for one PC port; `variable` names the setting
// (WAVEQUIVER_COM1 ...) in messages. Ports naming the same device (by path or
// by any other name of the same device node) share one open descriptor; an
// output line is up while any port sharing the device raises it.
// Throws SettingsError with one line naming variable and device and what to do.
std::unique_ptr<ModemLines> host_device_lines(const std::string& variable, const std::string& path, const Clock& clock);

// The one line given for a device that cannot be opened or used (err: errno).
std::string host_device_error(const std::string& variable, const std::string& path, int err);

// TIOCM_* input bits to modem-status bits (CTS 4, DSR 5, RI 6, DCD 7).
uint8_t msr_from_tiocm(int tiocm);

// The watcher: how long a poll of TIOCMGET sleeps where the driver has no TIOCMIWAIT.
inline constexpr int64_t kHostPollNs = 150'000;
// Stops a watcher blocked in TIOCMIWAIT (handler does nothing; no SA_RESTART).
int host_device_wake_signal();
