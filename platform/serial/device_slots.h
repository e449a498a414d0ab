// SPDX-License-Identifier: GPL-3.0-or-later
// The open host devices as a signal handler may see them: a fixed table of
// descriptors, the settings to put back, and a loss note readied by a watcher
// for a death by signal. Every function but claim is async-signal-safe.
#pragma once

#include <termios.h>

#include <string_view>

// Registers the table's hooks with the emergency path and the line latch
// (once; not from a signal handler).
void device_slots_install();

// A slot for fd with the settings to put back on an emergency; -1 when the
// table is full (the device is then released only by its own close).
int device_slot_claim(int fd, const termios& saved);
// The device is closed: the slot is free again, its note gone.
void device_slot_free(int slot);
// The device is lost: nothing is driven through it any more (its note stays).
void device_slot_lost(int slot);

// The loss as the watcher saw it, told after a death by signal when the
// program itself never looked. Cut to the slot's size.
void device_slot_set_note(int slot, std::string_view note);
void device_slot_clear_note(int slot);

// Every open device's output lines down, its settings kept (repeatable: the
// latch runs it on a hang-up, a break and every stop).
void device_slots_release_outputs();
// Every open device's output lines down and its settings back, once.
void device_slots_emergency_release();
