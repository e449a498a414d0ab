// SPDX-License-Identifier: GPL-3.0-or-later
// The network keyer in the real binary: a logger's datagrams (from a UDP
// client of the test's own) key a host device (a pty with modem lines from
// the shim, DTR read back on the device side) and show on the screen.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/monotonic.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/operator_steps.h"
#include "tests/e2e/shim_lines.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1
const std::string ESC = "\x1b";

// The marks of the characters the tests send, from the code itself.
size_t marks_of(const std::string& text) {
  static const std::map<char, std::string> code = {
      {'A', ".-"},  {'E', "."}, {'I', ".."},    {'N', "-."},    {'P', ".--."}, {'R', ".-."},
      {'S', "..."}, {'T', "-"}, {'5', "....."}, {'/', "-..-."}, {' ', ""},
  };
  size_t n = 0;
  for (char c : text) n += code.at(c).size();
  return n;
}

// A UDP socket bound to address (port chosen by the system), as a logger's.
struct Client {
  explicit Client(uint32_t address) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() {
    if (fd >= 0) close(fd);
  }
  bool send(uint16_t port, const std::string& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    to.sin_port = htons(port);
    return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
  }
  // One datagram, if one comes within timeout_ms.
  std::optional<std::string> receive(int timeout_ms) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
    char buf[512];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }
  int fd = -1;
  bool bound = false;
};

// A UDP port nobody holds now, for the program to listen on.
uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLoopback);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// An IPv4 address of this host that is not a loopback address, if it has one.
std::optional<uint32_t> non_loopback_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<uint32_t> found;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    if ((a >> 24) != 127) found = a;
  }
  freeifaddrs(list);
  return found;
}

struct Edge {
  int64_t at_ns;  // CLOCK_MONOTONIC of the program's ioctl
  bool up;
};

class KeyerDeviceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dev_.ok());
    ASSERT_TRUE(client_.bound);
    port_ = free_port();
    TermSession::Options o;
    o.env = dev_.keying_env();
    o.env.push_back({"WAVEQUIVER_KEYER", std::to_string(port_)});
    s_ = std::make_unique<TermSession>(o);
    // Transceive mode at 25 wpm, receiving an idle line on COM1.
    ASSERT_NO_FATAL_FAILURE(start_on_port(s(), 1));
    ASSERT_TRUE(s().wait_for([](const TermSession& t) {
      return t.screen_text().find("Com port") == std::string::npos;
    })) << s().screen_dump();
  }

  TermSession& s() { return *s_; }
  void send(const std::string& bytes) { ASSERT_TRUE(client_.send(port_, bytes)); }

  // The transmit window's text area, rows 15 to 23 (frames left out), as one string.
  std::string transmit_text() const {
    std::string out;
    for (int row = 15; row <= 23; ++row) {
      const std::string r = s_->row_text(row);
      out += r.substr(r.find("║") + 3, std::string::npos);  // after the left frame's 3 bytes of UTF-8
    }
    return out;
  }
  bool transmit_shows(const std::string& text, std::chrono::milliseconds timeout = 30s) {
    return poll_until([&] { return transmit_text().find(text) != std::string::npos; }, [&] { s().pump(); }, timeout);
  }

  std::vector<Edge> dtr_edges() const {
    std::vector<Edge> out;
    bool up = false;
    const uint32_t n = std::min<uint32_t>(wq_shim_load(&dev_.shim->out_count), WQ_SHIM_LOG);
    for (uint32_t i = 0; i < n; ++i) {
      const wq_shim_change& c = dev_.shim->out_log[i];
      if (!wq_shim_load(&c.written)) break;
      const bool now_up = (c.lines & TIOCM_DTR) != 0;
      if (now_up != up) out.push_back({c.mono_ns, now_up});
      up = now_up;
    }
    return out;
  }
  size_t marks(int64_t after_ns = 0) const {
    size_t n = 0;
    for (const Edge& e : dtr_edges()) n += e.up && e.at_ns >= after_ns ? 1 : 0;
    return n;
  }
  bool wait_marks(size_t n, std::chrono::milliseconds timeout = 30s) {
    return poll_until([&] { return marks() >= n; }, [&] { s().pump(); }, timeout);
  }
  // No change of DTR for `quiet`, DTR down.
  bool wait_quiet(std::chrono::milliseconds quiet = 1500ms) {
    size_t seen = 0;
    auto since = std::chrono::steady_clock::now();
    return poll_until(
        [&] {
          const size_t n = dtr_edges().size();
          if (n != seen) seen = n, since = std::chrono::steady_clock::now();
          return !dev_.dtr() && std::chrono::steady_clock::now() - since > quiet;
        },
        [&] { s().pump(); }, 60s);
  }

  ShimDevice dev_;
  Client client_{kLoopback};
  uint16_t port_ = 0;
  std::unique_ptr<TermSession> s_;
};

// Text from the network is keyed at the program's speed and shown upper-cased
// as it goes out, each character after its Morse; a '/' in it is the slash,
// not the message menu; the reply request is answered once the text is sent.
TEST_F(KeyerDeviceE2E, TextIsKeyedAndShownAsItIsSentAndTheReplyComesAfterIt) {
  const std::string text = "test 5nn/p";
  const std::string shown = "TEST 5NN/P";
  send(ESC + "h" + "42");
  send(text + "\r\n");
  ASSERT_TRUE(wait_marks(1)) << s().screen_dump();
  s().pump();
  EXPECT_EQ(transmit_text().find(shown), std::string::npos) << "shown before it was sent";
  ASSERT_TRUE(transmit_shows(shown)) << s().screen_dump();
  ASSERT_TRUE(wait_quiet());
  EXPECT_EQ(marks(), marks_of(shown));
  EXPECT_EQ(s().screen_text().find(" CQ DX "), std::string::npos) << "the '/' opened the menu";
  const auto reply = client_.receive(5000);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, "h42\r\n");
  EXPECT_FALSE(s().exited());
}

// An abort stops the message: the character on the key is finished, nothing
// after it is keyed or shown, and the program goes on keying what comes next.
TEST_F(KeyerDeviceE2E, AnAbortReleasesTheKeyAfterTheCharacterOnItAndTheProgramStays) {
  const std::string word = "PARIS ";
  std::string message;
  for (int i = 0; i < 20; ++i) message += word;
  send(message);
  ASSERT_TRUE(transmit_shows("PARIS P")) << s().screen_dump();
  const int64_t aborted_ns = monotonic_ns();
  send(ESC + "4");
  ASSERT_TRUE(wait_quiet(2500ms));
  // At most the rest of the character on the key: P has the most marks.
  EXPECT_LE(marks(aborted_ns), marks_of("P"));
  EXPECT_EQ(transmit_text().find("PARIS PARIS"), std::string::npos) << s().screen_dump();
  EXPECT_FALSE(s().exited());
  const size_t before = marks();
  send("EE");
  ASSERT_TRUE(transmit_shows("EE")) << s().screen_dump();
  ASSERT_TRUE(wait_quiet());
  EXPECT_EQ(marks() - before, marks_of("EE"));
}

// A speed request sets the speed as a typed one does: the status row shows
// it and the key follows it (5 wpm: a dit of 240 ms). Steps in text and
// requests out of range are held to 5-52 or ignored.
TEST_F(KeyerDeviceE2E, ASpeedRequestIsShownOnTheStatusRowAndKeyed) {
  struct Step {
    std::vector<std::string> datagrams;
    const char* status;
  };
  const Step steps[] = {
      {{ESC + "2" + "40"}, "Speed = 40 "},
      {{ESC + "2" + "60", "+"}, "Speed = 42 "},  // 60 ignored; taken, 60 + 2 would be 52
      {{ESC + "2" + "4", "-"}, "Speed = 40 "},   // 4 ignored; taken, 4 - 2 would be 5
      {{"+++++++"}, "Speed = 52 "},              // held at 52
      {{ESC + "2" + "5"}, "Speed = 5 "},
  };
  for (const Step& step : steps) {
    for (const std::string& d : step.datagrams) send(d);
    ASSERT_TRUE(s().wait_text(1, step.status)) << step.status << "\n" << s().screen_dump();
  }
  const size_t before = dtr_edges().size();
  send("E");
  ASSERT_TRUE(wait_quiet());
  const std::vector<Edge> edges = dtr_edges();
  ASSERT_EQ(edges.size(), before + 2);
  // A late host can only lengthen it; at 25 wpm it would be 48 ms.
  EXPECT_GE(edges[before + 1].at_ns - edges[before].at_ns, 235'000'000);
}

// Datagrams the keyer does not take key nothing and show nothing; the end
// request is refused; the program goes on with the next good one.
TEST_F(KeyerDeviceE2E, OversizedBadAndUnknownDatagramsAreIgnored) {
  const std::string ignored[] = {
      std::string(257, 'E'),
      std::string(255, 'E') + "\r\n",
      "E\x01"
      "E",
      "E\xc3\x89",
      ESC + "5",
      ESC + "z" + "E",
      ESC + "2" + "25x",
  };
  for (const std::string& d : ignored) send(d);
  send("T");
  ASSERT_TRUE(transmit_shows("T")) << s().screen_dump();
  ASSERT_TRUE(wait_quiet());
  EXPECT_EQ(marks(), marks_of("T"));
  EXPECT_EQ(transmit_text().find('E'), std::string::npos) << s().screen_dump();
  EXPECT_FALSE(s().exited());
}

// Bound to 127.0.0.1, the keyer takes nothing from a sender whose address is
// not a loopback address, though the datagram came to it (from this host's
// own network address, the closest to another host a test can send from);
// a loopback sender other than 127.0.0.1 is local and taken.
TEST_F(KeyerDeviceE2E, BoundToLoopbackNothingFromANonLoopbackSenderIsKeyed) {
  const auto outside = non_loopback_address();
  if (!outside) GTEST_SKIP() << "this host has no address but loopback";
  const Client stranger(*outside);
  ASSERT_TRUE(stranger.bound);
  ASSERT_TRUE(stranger.send(port_, "EEEE"));
  const Client neighbour(0x7F000002);  // 127.0.0.2
  ASSERT_TRUE(neighbour.bound);
  ASSERT_TRUE(neighbour.send(port_, "T"));
  ASSERT_TRUE(transmit_shows("T")) << s().screen_dump();
  ASSERT_TRUE(wait_quiet());
  EXPECT_EQ(marks(), marks_of("T"));
  EXPECT_EQ(transmit_text().find('E'), std::string::npos) << s().screen_dump();
}

}  // namespace
