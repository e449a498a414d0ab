// SPDX-License-Identifier: GPL-3.0-or-later
// The serial-device list on a directory of the test's own: devices it cannot
// open for want of permission are named with their owner, group and mode, and
// the group to join only where that would let the user in.
#include "platform/serial/port_list.h"

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/ordinary_user.h"
#include "tests/support/table.h"
#include "tests/support/temp_dir.h"

namespace {

using Groups = std::vector<gid_t>;
constexpr uid_t kMe = 1000, kOther = 1001;
constexpr gid_t kDialout = 20, kMine = 1000;

TEST(PortList, TheGroupIsSuggestedOnlyWhereJoiningItWouldLetTheUserIn) {
  expect_table<std::tuple<mode_t, uid_t, gid_t, uid_t, Groups>, AccessAdvice>(
      {
          {{0660, 0, kDialout, kMe, {kMine}}, AccessAdvice::join_group},              // the usual adapter
          {{0600, 0, 0, kMe, {kMine}}, AccessAdvice::owner_only},                     // root:root 0600
          {{0640, 0, kDialout, kMe, {kMine}}, AccessAdvice::owner_only},              // the group may only read
          {{0620, 0, kDialout, kMe, {kMine}}, AccessAdvice::owner_only},              // ... or only write
          {{0660, 0, kDialout, kMe, {kMine, kDialout}}, AccessAdvice::none},          // in it already
          {{0600, 0, kDialout, kMe, {kMine, kDialout}}, AccessAdvice::owner_only},    // in it, and no use
          {{0666, 0, kDialout, kMe, {kMine}}, AccessAdvice::none},                    // anyone may
          {{0066, kMe, kDialout, kMe, {kMine, kDialout}}, AccessAdvice::owner_only},  // the owner's own bits count
          {{0600, kMe, kDialout, kMe, {kMine}}, AccessAdvice::none},
          {{0606, kOther, kDialout, kMe, {kDialout}}, AccessAdvice::owner_only},  // the group's bits, not the others'
          {{02660, 0, kDialout, kMe, {kMine}}, AccessAdvice::join_group},         // set-group-id bit aside
          {{0000, 0, 0, 0, {0}}, AccessAdvice::none},                             // root is never refused by bits
      },
      access_advice);
}

std::string name_of_group(gid_t gid) {
  const group* g = getgrgid(gid);
  return g ? g->gr_name : std::to_string(gid);
}

// A pty slave standing in for a serial node, given an owner, group and mode.
struct FakeNode {
  FakeNode(uid_t uid, gid_t gid, mode_t mode) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ptsname(master);
    ok = chown(slave.c_str(), uid, gid) == 0 && chmod(slave.c_str(), mode) == 0;
  }
  ~FakeNode() {
    if (master >= 0) close(master);
  }
  int master = -1;
  std::string slave;
  bool ok = false;
};

TEST(PortList, DevicesRefusedToAnOrdinaryUserAreNamedWithOwnerGroupAndMode) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to give the nodes their owners";
  ScopedTempDir dir;
  namespace fs = std::filesystem;
  const fs::path dev = dir.path() / "dev", sys = dir.path() / "sys", by_id = dir.path() / "by-id";
  fs::create_directories(dev);
  fs::create_directories(sys / "ttyS7");
  fs::create_directories(sys / "ttyS8");
  std::ofstream(sys / "ttyS7" / "type") << "4\n";  // a 16550A
  std::ofstream(sys / "ttyS8" / "type") << "0\n";  // no UART behind it
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);

  FakeNode adapter(0, kDialout, 0660), port(0, 0, 0600), empty(0, 0, 0600), open_to_all(0, 0, 0666);
  ASSERT_TRUE(adapter.ok && port.ok && empty.ok && open_to_all.ok);
  fs::create_symlink(adapter.slave, dev / "ttyUSB5");
  fs::create_symlink(port.slave, dev / "ttyS7");
  fs::create_symlink(empty.slave, dev / "ttyS8");
  fs::create_symlink(open_to_all.slave, dev / "ttyACM2");  // opens: a pty has no modem lines, so not listed

  const fs::path out = dir.path() / "listed";
  write_file_bytes(out, "");
  hand_to_ordinary_user(out);
  const int status = run_as_ordinary_user([&] {
    SerialDeviceRoots roots;
    roots.by_id = by_id.string();
    roots.dev = dev.string();
    roots.sys_tty = sys.string();
    std::string text;
    for (const SerialDeviceEntry& e : list_serial_devices(roots).devices) text += describe_serial_device(e) + "\n";
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    return fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
  });
  ASSERT_NE(status, kDropFailed);
  ASSERT_EQ(status, 0);
  const std::string group = name_of_group(kDialout);
  EXPECT_EQ(read_file_bytes(out), dev.string() + "/ttyS7  permission denied (owner root, group " + name_of_group(0) +
                                      ", mode 0600): only root can open it; joining a group would not help\n" +
                                      dev.string() + "/ttyUSB5  permission denied (owner root, group " + group +
                                      ", mode 0660): join the " + group + " group (sudo adduser $USER " + group +
                                      ") and log in again\n");
}

}  // namespace
