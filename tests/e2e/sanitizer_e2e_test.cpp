// SPDX-License-Identifier: GPL-3.0-or-later
// The harness and the sanitizers: the options CI runs the tests with reach
// the program with the harness's added after them, and a sanitizer report
// from the program fails the test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/piped_run.h"

#ifndef WQ_SANITIZER_FAULT
#define WQ_SANITIZER_FAULT ""
#endif

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Each way the tests start the program, with what it adds last.
TEST(SanitizerE2E, TheTestsOwnOptionsAreKeptAndAddedTo) {
  ScopedEnv asan("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1");
  ScopedEnv ubsan("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1");
  const std::vector<std::pair<std::string, std::string>> added = {{"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  struct Way {
    const char* name;
    std::string environment;  // what /usr/bin/env printed
    const char* last;         // the options the way adds after the exit status
  };
  std::vector<Way> ways;
  {
    TermSession::Options o;
    o.binary = "/usr/bin/env";
    o.env = added;
    TermSession s(o);
    EXPECT_EQ(s.wait_exit(), 0);
    s.pump();
    ways.push_back({"in a terminal", s.raw_output(), ":log_path=/"});
  }
  {
    const PipedResult r = run_binary_piped({}, added, "/usr/bin/env");
    EXPECT_EQ(r.status, 0);
    ways.push_back({"on pipes", r.out, "\n"});
  }
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    const std::string exit_code = ":exitcode=" + std::to_string(kSanitizerExitStatus) + w.last;
    EXPECT_NE(w.environment.find("ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0" + exit_code),
              std::string::npos)
        << w.environment;
    EXPECT_NE(w.environment.find("UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1" + exit_code), std::string::npos)
        << w.environment;
  }
}

#if defined(__SANITIZE_ADDRESS__)
// Runs the faulty program (its stderr sent to /dev/null) to its end.
void run_fault(const char* which) {
  TermSession::Options o;
  o.binary = WQ_SANITIZER_FAULT;
  o.args = {which};
  TermSession s(o);
  s.wait_exit();
}
#endif

TEST(SanitizerE2E, AReportFailsTheTestThoughTheProgramHidItsStderr) {
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_NONFATAL_FAILURE(run_fault("heap"), "AddressSanitizer: heap-use-after-free");
  // The undefined-behaviour checker writes no log file beside the address
  // checker: its report is known by the exit status.
  EXPECT_NONFATAL_FAILURE(run_fault("overflow"), "(exit status 66)");
#else
  GTEST_SKIP() << "built without the sanitizers";
#endif
}

}  // namespace
