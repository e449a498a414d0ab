// SPDX-License-Identifier: GPL-3.0-or-later
// The output writer: records reach the file whole and in order; a file that
// stops taking writes is given up once its queue fills, the note saying from
// which record on, and neither a push nor the close waits for it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/output/output_writer.h"
#include "platform/output/record_ring.h"
#include "platform/process/process.h"
#include "tests/support/temp_dir.h"

namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string body_for(size_t i) { return std::string(1 + (i * 37) % 300, static_cast<char>('a' + i % 26)); }

// Records of many lengths through a small ring, the consumer taking some
// after every few pushes: each comes out whole, in order, with its time,
// across many wraps of the buffer; a push is refused exactly when the ring
// has no room, and succeeds again once a record is taken.
TEST(RecordRing, RecordsComeOutWholeAndInOrderAcrossWrapsAndAFullRingRefuses) {
  RecordRing ring(4 * (RecordRing::kRecordMaxBytes + 16));
  size_t pushed = 0, popped = 0, refused = 0;
  for (int round = 0; round < 2000; ++round) {
    for (int k = 0; k < 3; ++k) {
      const std::string b = body_for(pushed);
      const size_t before = ring.used();
      if (ring.push(static_cast<int64_t>(pushed) * 1000, bytes_of(b))) {
        ++pushed;
      } else {
        ++refused;
        // Refused only when the room left, less what the wrap skips (less
        // than one record), cannot take it.
        const size_t need = 16 + (b.size() + 7) / 8 * 8;
        EXPECT_LT(ring.capacity() - before, 2 * need) << "refused with room left, at " << pushed;
        break;
      }
    }
    for (int k = 0; k < (round % 3 == 0 ? 1 : 3) && !ring.empty(); ++k) {
      const auto r = ring.front();
      ASSERT_TRUE(r);
      const std::string want = body_for(popped);
      ASSERT_EQ(std::string(r->body.begin(), r->body.end()), want) << "record " << popped;
      ASSERT_EQ(r->at_ns, static_cast<int64_t>(popped) * 1000);
      ring.pop();
      ++popped;
    }
  }
  EXPECT_GT(refused, 0u) << "the ring never filled";
  EXPECT_GT(pushed, 3000u);
  EXPECT_FALSE(ring.push(0, std::vector<uint8_t>(RecordRing::kRecordMaxBytes + 1))) << "an oversized record";
}

OutputWriterOptions options(const std::string& path, size_t queue_bytes) {
  OutputWriterOptions o;
  o.setting = "WAVEQUIVER_TEST";
  o.path = path;
  o.holds = "the lines";
  o.queue_bytes = queue_bytes;
  return o;
}

TEST(OutputWriter, EveryRecordReachesARegularFileInOrder) {
  ScopedTempDir dir;
  const int fd = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    // A small queue the producer outruns: as on the virtual clock, it waits for room.
    OutputWriterOptions o = options("out.txt", 8 * 1024);
    o.wait_when_full = true;
    OutputWriter w(fd, 0, std::move(o));
    for (size_t i = 0; i < 5000; ++i) {
      const std::string line = std::to_string(i) + " " + body_for(i) + "\n";
      expected += line;
      ASSERT_TRUE(w.push(static_cast<int64_t>(i), bytes_of(line))) << i;
      if (i % 1000 == 999) {
        ASSERT_TRUE(w.flush(10'000'000'000));
      }
    }
    take_exit_notes();
    w.close();
    EXPECT_TRUE(take_exit_notes().empty());
  }
  std::ifstream in("out.txt");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), expected);
}

// A FIFO whose reader never reads: the pipe (4 KB) takes the first 40
// records of 100 bytes and part of the 41st, then nothing. The producer
// goes on handing over until the queue is full; that push is refused and
// gives the file up; the note names the 41st record's time.
TEST(OutputWriter, AFileThatStopsTakingWritesIsGivenUpWhenItsQueueFillsAndTheCloseDoesNotWait) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("stalled", 0600), 0);
  const int reader = ::open("stalled", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int fd = ::open("stalled", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fcntl(fd, F_SETPIPE_SZ, 4096), 4096);
  take_exit_notes();
  {
    OutputWriter w(fd, 0, options("stalled", 8 * 1024));
    const std::string record(100, 'x');
    size_t accepted = 0;
    while (accepted < 100000 && w.push(static_cast<int64_t>(accepted) * 1'000'000, bytes_of(record))) ++accepted;
    EXPECT_LT(accepted, 100000u) << "the queue never filled";
    EXPECT_GT(accepted, 40u);
    // Given up: nothing more goes in, and the close does not wait on the reader.
    EXPECT_FALSE(w.push(0, bytes_of(record)));
    for (int i = 0; i < 1000 && !w.given_up(); ++i) usleep(1000);
    EXPECT_TRUE(w.given_up());
    w.close();
  }
  const std::vector<std::string> expected = {
      "wavequiver: WAVEQUIVER_TEST=stalled: the recording stopped at 0.040 s interface time: the file stopped "
      "taking writes; the file holds the lines up to then"};
  EXPECT_EQ(take_exit_notes(), expected);
  ::close(reader);
}

// A slow reader that never lets the queue fill: nothing is given up, and the
// close writes everything before it returns.
TEST(OutputWriter, AReaderThatFallsBehindButReadsGetsEverything) {
  ScopedTempDir dir;
  ASSERT_EQ(mkfifo("slow", 0600), 0);
  const int reader = ::open("slow", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int fd = ::open("slow", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fcntl(fd, F_SETPIPE_SZ, 4096), 4096);
  std::string got, expected;
  take_exit_notes();
  {
    OutputWriter w(fd, 0, options("slow", 1 << 17));
    for (size_t i = 0; i < 300; ++i) {
      const std::string line = std::to_string(i) + " " + body_for(i) + "\n";
      expected += line;
      ASSERT_TRUE(w.push(static_cast<int64_t>(i), bytes_of(line))) << i;
    }
    // The reader takes a little at a time while the writer waits on it.
    char buf[512];
    while (got.size() < expected.size()) {
      const ssize_t n = ::read(reader, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      else usleep(200);
    }
    w.close();
    EXPECT_FALSE(w.given_up());
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(take_exit_notes().empty());
  ::close(reader);
}

}  // namespace
