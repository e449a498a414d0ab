// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time priority of the real program: only the thread that times the key
// line runs SCHED_FIFO, every other thread stays ordinary, and
// WAVEQUIVER_REALTIME=require refuses to start where it is not allowed.
#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/support/private_alsa.h"

namespace {

constexpr uid_t kNobody = 65534;

struct Sched {
  int policy = -1;
  int priority = -1;
  long long slice_ns = -1;  // the fair scheduler's time slice, where the kernel shows it
};

long long slice_of(const std::filesystem::path& task) {
  std::ifstream f(task / "sched");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("se.slice", 0) == 0) return std::stoll(line.substr(line.find(':') + 1));
  }
  return -1;
}

// Policy and real-time priority of every thread of pid, by thread id, from
// /proc/PID/task/TID/stat (fields 41 and 40).
std::map<pid_t, Sched> thread_scheduling(pid_t pid) {
  std::map<pid_t, Sched> threads;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream f(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 2));  // from field 3, the state
    std::string field;
    Sched s;
    for (int n = 3; rest >> field; ++n) {
      if (n == 40) s.priority = std::stoi(field);
      if (n == 41) {
        s.policy = std::stoi(field);
        break;
      }
    }
    s.slice_ns = slice_of(entry.path());
    threads[static_cast<pid_t>(std::stoi(entry.path().filename().string()))] = s;
  }
  return threads;
}

// Whether this test process may use SCHED_FIFO at all (a container may not,
// even as root), tried in a child so that the test itself stays ordinary.
bool fifo_allowed_here() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    sched_param p{};
    p.sched_priority = 1;
    ::_exit(sched_setscheduler(0, SCHED_FIFO, &p) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether this kernel gives an ordinary thread the time slice it asks for
// (Linux 6.12 and later), tried in a child.
bool custom_slice_here() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct {
      uint32_t size = 48, policy = SCHED_OTHER;
      uint64_t flags = 0;
      int32_t nice = 0;
      uint32_t priority = 0;
      uint64_t runtime = 100'000, deadline = 0, period = 0;
    } attr;
    const bool set = ::syscall(SYS_sched_setattr, 0, &attr, 0U) == 0;
    ::_exit(set && slice_of("/proc/thread-self") == 100'000 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A real-clock machine with the sound card's threads running (a paced test
// device), so the program has threads besides the timing one.
TermSession::Options with_audio_thread(const char* realtime) {
  static const struct Config {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("wq_realtime_alsa_" + std::to_string(::getpid()));
    std::string path = write_private_alsa(dir, {PacedDevice("default")});
    ~Config() { std::filesystem::remove_all(dir); }
  } config;
  TermSession::Options o;
  o.env = {{"WAVEQUIVER_AUDIO", "auto"}, {"ALSA_CONFIG_PATH", config.path}, {"WAVEQUIVER_RX", "idle"}};
  if (realtime) o.env.emplace_back("WAVEQUIVER_REALTIME", realtime);
  return o;
}

// The program's threads once the start screen is up and a second thread exists.
std::map<pid_t, Sched> threads_at_start_screen(TermSession& s) {
  EXPECT_TRUE(s.wait_text(11, "Select A, or X.")) << s.screen_dump();
  std::map<pid_t, Sched> threads;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((threads = thread_scheduling(s.pid())).size() < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return threads;
}

// Drops to the unprivileged user with no real-time grant (as root; otherwise
// only the grant is taken away).
void as_ordinary_user_without_rtprio() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_RTPRIO, &none);
  if (::geteuid() == 0) {
    if (::chown(".", kNobody, kNobody) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
        ::setuid(kNobody) != 0) {
      ::_exit(77);
    }
  }
}

bool rtprio_limit_can_be_raised() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit five{5, 5};
    ::_exit(::setrlimit(RLIMIT_RTPRIO, &five) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Drops to the unprivileged user with an rtprio limit of 5, as a line in
// /etc/security/limits.d gives one (as root only).
void as_ordinary_user_with_rtprio_5() {
  const rlimit five{5, 5};
  if (::setrlimit(RLIMIT_RTPRIO, &five) != 0 || ::chown(".", kNobody, kNobody) != 0 || ::setgroups(0, nullptr) != 0 ||
      ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    ::_exit(77);
  }
}

struct PolicyCase {
  const char* setting;  // nullptr: not set
  int main_policy;
};

TEST(RealtimeE2E, WherePrivilegedOnlyTheTimingThreadRunsFifo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to be allowed real-time priority";
  if (!fifo_allowed_here()) GTEST_SKIP() << "SCHED_FIFO is refused here even to root";
  const PolicyCase cases[] = {
      {nullptr, SCHED_FIFO},
      {"auto", SCHED_FIFO},
      {"require", SCHED_FIFO},
      {"off", SCHED_OTHER},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    TermSession s(with_audio_thread(c.setting));
    const std::map<pid_t, Sched> threads = threads_at_start_screen(s);
    ASSERT_GE(threads.size(), 2u) << "no thread besides the timing thread";
    ASSERT_TRUE(threads.count(s.pid()));
    EXPECT_EQ(threads.at(s.pid()).policy, c.main_policy);
    if (c.main_policy == SCHED_FIFO) {
      EXPECT_EQ(threads.at(s.pid()).priority, 10);
    }
    for (const auto& [tid, sched] : threads) {
      if (tid == s.pid()) continue;
      EXPECT_EQ(sched.policy, SCHED_OTHER) << "thread " << tid;
      EXPECT_EQ(sched.priority, 0) << "thread " << tid;
    }
  }
}

TEST(RealtimeE2E, AnRtprioLimitBelowItsPriorityGivesFifoAtTheLimit) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand an ordinary user an rtprio limit";
  if (!fifo_allowed_here()) GTEST_SKIP() << "SCHED_FIFO is refused here even to root";
  if (!rtprio_limit_can_be_raised()) GTEST_SKIP() << "the rtprio limit cannot be raised here (no CAP_SYS_RESOURCE)";
  TermSession::Options o = with_audio_thread("require");
  o.in_child = as_ordinary_user_with_rtprio_5;
  TermSession s(o);
  const std::map<pid_t, Sched> threads = threads_at_start_screen(s);
  ASSERT_GE(threads.size(), 2u) << s.screen_dump();
  for (const auto& [tid, sched] : threads) {
    EXPECT_EQ(sched.policy, tid == s.pid() ? SCHED_FIFO : SCHED_OTHER) << "thread " << tid;
    EXPECT_EQ(sched.priority, tid == s.pid() ? 5 : 0) << "thread " << tid;
  }
}

TEST(RealtimeE2E, RequireWithoutTheGrantGivesOneLineNamingItAndExits1BeforeTheScreen) {
  TermSession::Options o = with_audio_thread("require");
  o.in_child = as_ordinary_user_without_rtprio;
  TermSession s(o);
  ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
  s.pump();
  const std::string& raw = s.raw_output();
  EXPECT_EQ(raw.rfind("wavequiver: WAVEQUIVER_REALTIME=require: real-time priority not allowed", 0), 0u) << raw;
  EXPECT_NE(raw.find("setcap cap_sys_nice+ep " + std::string(WQ_BINARY)), std::string::npos) << raw;
  EXPECT_NE(raw.find("/etc/security/limits.d"), std::string::npos) << raw;
  EXPECT_EQ(raw.find('\x1b'), std::string::npos) << "the screen was taken";
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(raw.find('\n'), raw.size() - 1) << "more than one line";
}

TEST(RealtimeE2E, AutoWithoutTheGrantRunsAtOrdinaryPrioritySilently) {
  TermSession::Options o = with_audio_thread("auto");
  o.in_child = as_ordinary_user_without_rtprio;
  TermSession s(o);
  const std::map<pid_t, Sched> threads = threads_at_start_screen(s);
  ASSERT_TRUE(threads.count(s.pid())) << s.screen_dump();
  ASSERT_GE(threads.size(), 2u) << "no thread besides the timing thread";
  for (const auto& [tid, sched] : threads) EXPECT_EQ(sched.policy, SCHED_OTHER) << "thread " << tid;
  // The timing thread asks for a short time slice instead, and only it.
  if (custom_slice_here()) {
    for (const auto& [tid, sched] : threads) {
      if (tid == s.pid()) EXPECT_EQ(sched.slice_ns, 100'000) << "the timing thread";
      else EXPECT_NE(sched.slice_ns, 100'000) << "thread " << tid;
    }
  }
  EXPECT_EQ(s.raw_output().find("WAVEQUIVER_REALTIME"), std::string::npos);
  EXPECT_EQ(s.raw_output().find("real-time"), std::string::npos);
}

}  // namespace
