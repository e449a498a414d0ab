// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh simulated machine and a fresh windows layer at every boot.
#pragma once

#include "tests/support/test_machine.h"
#include "tests/support/windows/windows_reset.h"

class WindowsTest : public MachineTest {
 protected:
  void reset_program_state() override { reset_windows_state(); }
};
