// SPDX-License-Identifier: GPL-3.0-or-later
// Host serial devices that cannot be used: one line naming the variable and
// the device and saying what to do, and nothing left open.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/machine.h"
#include "platform/serial/host_device.h"
#include "platform/serial/serial_ports.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/test_settings.h"

namespace {

// The message make_machine gives with `path` on COM `com`, or "" when it builds.
std::string open_error(int com, const std::string& path) {
  MachineSettings s = test_settings();
  s.com[static_cast<size_t>(com - 1)] = {ComSetting::Kind::device, path};
  try {
    auto m = make_machine(s);
  } catch (const SettingsError& e) {
    return e.message;
  }
  return "";
}

struct OwnPty {
  OwnPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
  }
  ~OwnPty() { close(master); }
  int master = -1;
  std::string slave;
};

const std::string kPermission =
    "permission denied; add yourself to the dialout group (sudo adduser $USER dialout) and log in again";
const std::string kBusy = "device busy (another program has it open); close that program or choose another device";

TEST(HostDeviceErrors, EachCauseGetsOneLineNamingTheVariableAndDevice) {
  const std::string dir = std::filesystem::temp_directory_path() / ("wq_hd_err_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string plain = dir + "/plain.txt";
  std::ofstream(plain) << "not a device\n";
  OwnPty pty;  // a pty has no modem lines of its own
  struct Case {
    int com;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {4, dir + "/ttyUSB9",
       "WAVEQUIVER_COM4=" + dir +
           "/ttyUSB9: no such device; check that the adapter is plugged in and the path is right "
           "(ls /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*)"},
      {2, "/dev/null",
       "WAVEQUIVER_COM2=/dev/null: not a serial device; give a serial device such as /dev/ttyUSB0, or sim or none"},
      {1, plain,
       "WAVEQUIVER_COM1=" + plain + ": not a serial device; give a serial device such as /dev/ttyUSB0, or sim or none"},
      {3, pty.slave,
       "WAVEQUIVER_COM3=" + pty.slave +
           ": the device has no modem control lines; give a serial adapter with DTR and DCD, or sim or none"},
  };
  for (const Case& c : cases) {
    // Nothing is left open on the device that failed (the test's own
    // standard streams may be on /dev/null already).
    const int open_before = descriptors_open_on(c.path);
    EXPECT_EQ(open_error(c.com, c.path), c.message);
    EXPECT_EQ(descriptors_open_on(c.path), open_before) << c.path;
  }
  std::filesystem::remove_all(dir);
}

// Runs `what` in a child without root's right to override permissions and
// exclusive use; its exit status is 0 when the expected message came.
int as_ordinary_user(const std::function<bool()>& what) {
  return run_as_ordinary_user([&] { return what() ? 0 : 1; });
}

TEST(HostDeviceErrors, PermissionDeniedAndBusyDevicesSayWhatToDo) {
  OwnPty denied;
  ASSERT_EQ(chmod(denied.slave.c_str(), 0600), 0);
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(denied.slave.c_str(), 0), 0);
  }
  const std::string want_denied = "WAVEQUIVER_COM4=" + denied.slave + ": " + kPermission;
  int r = as_ordinary_user([&] { return open_error(4, denied.slave) == want_denied; });
  if (r == kDropFailed) GTEST_SKIP() << "cannot drop root to test permissions";
  EXPECT_EQ(r, 0) << "expected: " << want_denied;

  OwnPty busy;
  ASSERT_EQ(chmod(busy.slave.c_str(), 0666), 0);
  const int held = open(busy.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(ioctl(held, TIOCEXCL), 0);  // another program holds it exclusively
  const std::string want_busy = "WAVEQUIVER_COM1=" + busy.slave + ": " + kBusy;
  r = as_ordinary_user([&] { return open_error(1, busy.slave) == want_busy; });
  EXPECT_EQ(r, 0) << "expected: " << want_busy;
  close(held);
}

// The lock binds root as well, where the exclusive open does not.
TEST(HostDeviceErrors, ADeviceLockedByAnotherProgramIsRefusedEvenToRoot) {
  OwnPty locked;
  const int held = open(locked.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(open_error(2, locked.slave),
            "WAVEQUIVER_COM2=" + locked.slave +
                ": device in use (another Wavequiver or another program holds its lock); close that program or "
                "choose another device");
  EXPECT_EQ(descriptors_open_on(locked.slave), 1) << "only the other program's";
  close(held);
  // Once let go, the device opens as far as its lines (a pty has none).
  EXPECT_NE(open_error(2, locked.slave).find("no modem control lines"), std::string::npos);
}

}  // namespace
