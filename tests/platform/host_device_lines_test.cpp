// SPDX-License-Identifier: GPL-3.0-or-later
// Host serial devices against a pseudo-terminal given modem lines by the
// LD_PRELOAD shim. Each test runs its body in a child process of this test
// executable started with the shim preloaded; the body drives the far side of
// the lines through the shim's shared file.
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "morse/receiver.h"
#include "platform/io/port_bus.h"
#include "platform/pc.h"
#include "platform/sim_hooks.h"
#include "platform/process/line_latch.h"
#include "platform/process/realtime.h"
#include "platform/serial/host_device.h"
#include "platform/serial/sim_interface.h"
#include "tests/support/modem_shim/modem_shim.h"
#include "tests/support/modem_shim/shim_keyer.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/test_machine.h"

#ifndef WQ_MODEM_SHIM
#define WQ_MODEM_SHIM ""
#endif

namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// In the parent: runs the current test again in a child with the shim and a
// fresh lines file, expects it to pass, and returns true. In the child: false.
bool ran_in_shim_child(bool no_line_wait) {
  if (getenv("WQ_SHIM_CHILD")) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  char dir_template[] = "/tmp/wq_shim_XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string lines = dir + "/lines";
  {
    const int fd = open(lines.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    wq_shim_lines init{};
    init.magic = WQ_SHIM_MAGIC;
    EXPECT_EQ(write(fd, &init, sizeof init), static_cast<ssize_t>(sizeof init));
    close(fd);
  }
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    setenv("LD_PRELOAD", WQ_MODEM_SHIM, 1);
    setenv("WQ_SHIM_LINES", lines.c_str(), 1);
    setenv("WQ_SHIM_CHILD", "1", 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    if (no_line_wait) setenv("WQ_SHIM_NO_MIWAIT", "1", 1);
    execl("/proc/self/exe", "wq_tests_platform", filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  const std::string output = read_all(out[0]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  return true;
}

// Every test body starts with this: in the parent the child has done the work.
#define IN_SHIM_CHILD_ONLY() \
  if (ran_child_) return

// The far side of the lines, and a pty whose slave is "the device".
class HostDeviceTest : public MachineTest {
 protected:
  void SetUp() override {
    ran_child_ = ran_in_shim_child(no_line_wait_);
    if (ran_child_) return;
    const char* path = getenv("WQ_SHIM_LINES");
    const int fd = open(path, O_RDWR);
    ASSERT_GE(fd, 0);
    void* p = mmap(nullptr, sizeof(wq_shim_lines), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(p, MAP_FAILED);
    shim = static_cast<wq_shim_lines*>(p);
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    device = ptsname(master);
    MachineTest::SetUp();
  }
  void TearDown() override {
    if (!shim) return;
    MachineTest::TearDown();
    close(master);
    munmap(shim, sizeof(wq_shim_lines));
  }

  // A machine with the given ports on the device (1-based COM numbers).
  void boot_with_device(std::vector<int> coms, ClockKind clock = ClockKind::virtual_time) {
    MachineSettings s = test_settings();
    s.clock = clock;
    for (int c : coms) s.com[static_cast<size_t>(c - 1)] = {ComSetting::Kind::device, device};
    boot(s);
  }

  uint32_t lines() const { return wq_shim_load(&shim->lines); }
  void check_input_changes();

  // Sets the far side's lines and waits until the watcher has read them and
  // gone back to waiting. Two more modem ioctls (a read, a wait) are not
  // enough: both may start just before the change, and the wait then misses
  // it; the watcher's periodic rescan reads it within a cycle, so wait for a
  // second read and wait.
  void far_side(uint32_t set, uint32_t clear) {
    const uint32_t before = wq_shim_load(&shim->ioctl_count);
    wq_shim_set_inputs(shim, set, clear);
    settle(before);
  }
  void settle(uint32_t before) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (wq_shim_load(&shim->ioctl_count) < before + 4 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    ASSERT_GE(wq_shim_load(&shim->ioctl_count), before + 4) << "the watcher never read the lines";
  }

  std::vector<uint32_t> output_log() const {
    std::vector<uint32_t> out;
    const uint32_t n = std::min<uint32_t>(wq_shim_load(&shim->out_count), WQ_SHIM_LOG);
    for (uint32_t i = 0; i < n; ++i) out.push_back(shim->out_log[i].lines & WQ_SHIM_OUTPUTS);
    return out;
  }

  bool no_line_wait_ = false;  // the device's driver offers no TIOCMIWAIT: the watcher polls
  bool ran_child_ = false;     // this process only ran the child and checked its verdict
  wq_shim_lines* shim = nullptr;
  int master = -1;
  std::string device;
};

TEST_F(HostDeviceTest, OpenDropsOutputsSetsRawModeAndCloseRestoresSettings) {
  IN_SHIM_CHILD_ONLY();
  wq_shim_store(&shim->lines, TIOCM_DTR | TIOCM_RTS);  // left up by whoever had the adapter before
  termios before{};
  ASSERT_EQ(tcgetattr(master, &before), 0);  // the master reports the slave's settings

  boot_with_device({4});
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, 0u);
  termios open_mode{};
  ASSERT_EQ(tcgetattr(master, &open_mode), 0);
  EXPECT_EQ(open_mode.c_cflag & (HUPCL | CLOCAL), static_cast<tcflag_t>(HUPCL | CLOCAL));
  EXPECT_EQ(open_mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(descriptors_open_on(device), 1);

  port_write(0x2EC, 1);
  uninstall_machine();
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, 0u);
  EXPECT_EQ(descriptors_open_on(device), 0);
  termios after{};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(HostDeviceTest, DtrAndRtsFollowTheModemControlWritesEdgeForEdge) {
  IN_SHIM_CHILD_ONLY();
  boot_with_device({4});
  const uint32_t at_open = wq_shim_load(&shim->out_count);
  // Writes, and the outputs each leaves; repeated writes change nothing.
  const std::vector<std::pair<uint8_t, uint32_t>> steps = {
      {0x01, TIOCM_DTR},
      {0x01, TIOCM_DTR},
      {0x03, TIOCM_DTR | TIOCM_RTS},
      {0x0B, TIOCM_DTR | TIOCM_RTS},
      {0x02, TIOCM_RTS},
      {0x00, 0},
      {0x00, 0},
      {0x01, TIOCM_DTR},
  };
  for (const auto& [value, want] : steps) {
    port_write(0x2EC, value);
    EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, want) << "after writing " << int{value};
  }
  const std::vector<uint32_t> log = output_log();
  const std::vector<uint32_t> changes(log.begin() + at_open, log.end());
  EXPECT_EQ(changes, (std::vector<uint32_t>{TIOCM_DTR, TIOCM_DTR | TIOCM_RTS, TIOCM_RTS, 0, TIOCM_DTR}));
  EXPECT_EQ(port_read(0x2EC), 0x01);
}

TEST_F(HostDeviceTest, TheLatchDropsTheLinesHoldsThemDownAndGivesThemBack) {
  // What a hang-up, a break or a stop does from its signal handler, and what
  // the timing thread does after a continue.
  IN_SHIM_CHILD_ONLY();
  boot_with_device({4});
  port_write(0x2EC, 0x03);
  ASSERT_EQ(lines() & WQ_SHIM_OUTPUTS, static_cast<uint32_t>(TIOCM_DTR | TIOCM_RTS));
  line_latch_engage();
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, 0u) << "the latch left a line up";
  // Held: the program keying on does not raise them.
  port_write(0x2EC, 0x00);
  port_write(0x2EC, 0x01);
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, 0u) << "keyed through the latch";
  // Let go: the lines as the port last set them, then edge for edge again.
  line_latch_clear();
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, static_cast<uint32_t>(TIOCM_DTR));
  port_write(0x2EC, 0x00);
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, 0u);
  port_write(0x2EC, 0x01);
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, static_cast<uint32_t>(TIOCM_DTR));
  // Dropped behind the port's back while it stays up, then let go: up again.
  line_latch_engage();
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, 0u);
  line_latch_clear();
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, static_cast<uint32_t>(TIOCM_DTR)) << "the device forgot the latch dropped it";
}

TEST_F(HostDeviceTest, TheKeyLineOnADeviceIsStillRecordedAndMonitored) {
  IN_SHIM_CHILD_ONLY();
  boot_with_device({4});
  port_write(0x2EC, 0x01);
  m().clock.advance_ns(48'000'000);
  port_write(0x2EC, 0x02);  // RTS alone: DTR, the key, is up again
  EXPECT_EQ(sim_key_edges(), (std::vector<LineEdge>{{0, true}, {48'000'000, false}}));
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, static_cast<uint32_t>(TIOCM_RTS));
}

void HostDeviceTest::check_input_changes() {
  boot_with_device({1});
  EXPECT_EQ(port_read(0x3FE), 0x00);
  struct Step {
    uint32_t set, clear;
    uint8_t msr;
  };
  const std::vector<Step> steps = {
      {TIOCM_CAR, 0, MSR_DCD | MSR_DDCD},
      {0, 0, MSR_DCD},  // read again: the deltas are gone
      {TIOCM_CTS | TIOCM_DSR, 0, MSR_DCD | MSR_CTS | MSR_DSR | MSR_DCTS | MSR_DDSR},
      {TIOCM_RNG, 0, MSR_DCD | MSR_CTS | MSR_DSR | MSR_RI},  // RI rising sets no flag
      {0, TIOCM_RNG | TIOCM_CAR, MSR_CTS | MSR_DSR | MSR_TERI | MSR_DDCD},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].set | steps[i].clear) far_side(steps[i].set, steps[i].clear);
    m().clock.advance_ns(1'000'000);
    EXPECT_EQ(port_read(0x3FE), steps[i].msr) << "step " << i;
  }
  // A pulse between two reads: the level is back, the delta flag tells.
  far_side(TIOCM_CAR, 0);
  m().clock.advance_ns(1'000'000);
  far_side(0, TIOCM_CAR);
  m().clock.advance_ns(1'000'000);
  EXPECT_EQ(port_read(0x3FE), MSR_CTS | MSR_DSR | MSR_DDCD);
}

TEST_F(HostDeviceTest, InputChangesShowInModemStatusWithDeltaFlags) {
  IN_SHIM_CHILD_ONLY();
  check_input_changes();
}

class HostDevicePollingTest : public HostDeviceTest {
 protected:
  void SetUp() override {
    no_line_wait_ = true;
    HostDeviceTest::SetUp();
  }
};

TEST_F(HostDevicePollingTest, WithoutALineWaitTheWatcherPollsAndSeesTheSameChanges) {
  IN_SHIM_CHILD_ONLY();
  check_input_changes();
}

// Resident memory of this process, from the kernel's count.
size_t resident_bytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The far side's lines change 200000 times while the program reads nothing:
// what the watcher keeps for it stays bounded (every change held would be
// megabytes), and the next read still shows that the line changed.
TEST_F(HostDeviceTest, ChangesNobodyReadsAreHeldBoundedAndStillShowAsAChange) {
  IN_SHIM_CHILD_ONLY();
  boot_with_device({1});
  EXPECT_EQ(port_read(0x3FE), 0x00);  // the deltas cleared
  const size_t resident_before = resident_bytes();
  const uint32_t ioctls_before = wq_shim_load(&shim->ioctl_count);
  constexpr int kChanges = 200001;  // odd: CTS ends up
  for (int i = 0; i < kChanges; ++i) {
    const uint32_t before = wq_shim_load(&shim->ioctl_count);
    wq_shim_set_inputs(shim, i % 2 ? 0 : TIOCM_CTS, i % 2 ? TIOCM_CTS : 0);
    // The watcher's wait returns and it reads the lines: this change is seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (wq_shim_load(&shim->ioctl_count) < before + 2 && std::chrono::steady_clock::now() < until) {
    }
  }
  settle(wq_shim_load(&shim->ioctl_count));
  const uint32_t looks = wq_shim_load(&shim->ioctl_count) - ioctls_before;
  ASSERT_GT(looks, 2u * 150000u) << "the watcher saw too few of the changes for the test to tell";
  const size_t grown = resident_bytes() - std::min(resident_bytes(), resident_before);
  EXPECT_LT(grown, size_t{1536} << 10) << "resident memory grew by " << grown << " bytes";
  EXPECT_EQ(port_read(0x3FE) & (MSR_CTS | MSR_DCTS), MSR_CTS | MSR_DCTS);
}

// The calling thread at the timing thread's real-time priority where the
// system allows it; threads it starts later begin ordinary, as in the program.
// On a busy host an ordinary thread wakes late: the far side's edges would
// move, and the receiver, which counts an element in ticks, would count fewer
// than passed (each wake more than a millisecond late starts its schedule
// again), so a dah could read as a dit.
void timing_priority() {
  sched_param p{};
  p.sched_priority = kRealtimePriority;
  sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p);
}

TEST_F(HostDeviceTest, ReceiverDecodesMorseKeyedOnTheCarrierLine) {
  IN_SHIM_CHILD_ONLY();
  timing_priority();  // the receiver's thread, before the machine starts the watcher
  boot_with_device({1}, ClockKind::real);
  // 25 wpm: dits of 48 ms; the receiver's unit of 144 ticks (1489 passes each).
  const std::string code = ".--./.-/.-./../...";  // PARIS
  const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  std::thread keyer([&] {
    timing_priority();  // the far side's keyer
    shim_key_carrier(shim, code, std::chrono::milliseconds(48), start);
  });
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    const char c = static_cast<char>(receive_morse_char(0x3FE, 144, 1489) & 0xFF);
    if (c != ' ') got += c;
    if (got.size() >= 5) break;
  }
  keyer.join();
  leave_realtime();
  EXPECT_EQ(got, "PARIS");
}

TEST_F(HostDeviceTest, TwoPortsOnOneDeviceShareItKeyOnDtrAndReceiveOnDcd) {
  IN_SHIM_CHILD_ONLY();
  const std::string alias = std::filesystem::temp_directory_path() / ("wq_alias_" + std::to_string(getpid()));
  std::filesystem::remove(alias);
  std::filesystem::create_symlink(device, alias);
  MachineSettings s = test_settings();
  s.com[0] = {ComSetting::Kind::device, alias};   // receive
  s.com[3] = {ComSetting::Kind::device, device};  // key
  boot(s);
  std::filesystem::remove(alias);
  EXPECT_EQ(descriptors_open_on(device), 1);

  port_write(0x2EC, 1);
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, static_cast<uint32_t>(TIOCM_DTR));
  far_side(TIOCM_CAR, 0);
  m().clock.advance_ns(1'000'000);
  EXPECT_EQ(port_read(0x3FE) & (MSR_DCD | MSR_DDCD), MSR_DCD | MSR_DDCD);
  EXPECT_EQ(port_read(0x2EE) & (MSR_DCD | MSR_DDCD), MSR_DCD | MSR_DDCD);  // each UART keeps its own flags
  // A line is up while either port raises it.
  port_write(0x3FC, 0x03);
  port_write(0x2EC, 0);
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, static_cast<uint32_t>(TIOCM_DTR | TIOCM_RTS));
  port_write(0x3FC, 0);
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, 0u);
  port_write(0x2EC, 1);
  uninstall_machine();
  EXPECT_EQ(lines() & WQ_SHIM_OUTPUTS, 0u);
  EXPECT_EQ(descriptors_open_on(device), 0);
}

TEST_F(HostDeviceTest, LostDeviceReadsQuietAndLeavesOneNote) {
  IN_SHIM_CHILD_ONLY();
  take_exit_notes();
  boot_with_device({1, 4});
  far_side(TIOCM_CAR | TIOCM_CTS, 0);
  m().clock.advance_ns(2'000'000'000);
  EXPECT_EQ(port_read(0x3FE) & MSR_DCD, MSR_DCD);
  port_write(0x2EC, 1);
  ASSERT_EQ(lines() & TIOCM_DTR, static_cast<uint32_t>(TIOCM_DTR));

  wq_shim_fail(shim, EIO);  // the adapter is pulled
  port_write(0x2EC, 0);     // fails: the device is gone
  m().clock.advance_ns(1'000'000);
  EXPECT_EQ(port_read(0x3FE), MSR_DDCD | MSR_DCTS);  // quiet from then on, the drop flagged once
  for (int i = 0; i < 10; ++i) {
    m().clock.advance_ns(1'000'000);
    port_write(0x2EC, static_cast<uint8_t>(i & 1));
    EXPECT_EQ(port_read(0x3FE), 0x00);
  }
  EXPECT_EQ(take_exit_notes().size(), 1u);
  uninstall_machine();
  EXPECT_TRUE(take_exit_notes().empty()) << "the loss is told once";
}

TEST_F(HostDeviceTest, LossSeenByTheWatcherIsToldWithItsTimes) {
  IN_SHIM_CHILD_ONLY();
  take_exit_notes();
  boot_with_device({1}, ClockKind::real);
  wq_shim_fail(shim, ENXIO);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(port_read(0x3FE), 0x00);
  uninstall_machine();
  const std::vector<std::string> notes = take_exit_notes();
  ASSERT_EQ(notes.size(), 1u);
  const std::string& n = notes[0];
  EXPECT_EQ(n.rfind("wavequiver: WAVEQUIVER_COM1=" + device + " was lost at 0.", 0), 0u) << n;
  EXPECT_NE(n.find(" s interface time ("), std::string::npos) << n;
  EXPECT_NE(n.find(" wall clock): No such device or address"), std::string::npos) << n;
}

TEST_F(HostDeviceTest, ALossNobodyLookedAtIsStillToldAtTheEnd) {
  IN_SHIM_CHILD_ONLY();
  // The watcher's failed wait returns at once, or only as the program ends
  // (the machine goes while the watcher is still taking the loss in).
  for (const uint32_t delay_ms : {0u, 200u}) {
    SCOPED_TRACE(delay_ms);
    take_exit_notes();
    wq_shim_store(&shim->fail_errno, 0);
    wq_shim_store(&shim->failed_count, 0);
    wq_shim_store(&shim->fail_delay_ms, delay_ms);
    boot_with_device({4});  // keying only: nothing reads the device's inputs
    wq_shim_fail(shim, ENODEV);
    // The watcher's TIOCMIWAIT fails.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (wq_shim_load(&shim->failed_count) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    ASSERT_EQ(wq_shim_load(&shim->failed_count), 1u);
    uninstall_machine();
    const std::vector<std::string> notes = take_exit_notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("WAVEQUIVER_COM4=" + device + " was lost at "), std::string::npos) << notes[0];
  }
}

}  // namespace
