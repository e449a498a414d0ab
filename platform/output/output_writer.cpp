// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output/output_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/output/record_ring.h"
#include "platform/process/emergency.h"
#include "platform/process/monotonic.h"
#include "platform/process/process.h"
#include "platform/process/realtime.h"

namespace {

// Bytes gathered before a write; what the queue holds is written at once.
constexpr size_t kChunkBytes = 64 * 1024;
// How often a file that takes no writes is tried again.
constexpr int kStalledRetryMs = 10;
// A sleeping writer looks at its queue at least this often.
constexpr int kIdleLookMs = 100;

void sleep_ns(long ns) {
  timespec ts{0, ns};
  nanosleep(&ts, nullptr);
}

// Pass-through: each record's body is the file's bytes.
struct RawFormat final : OutputFormat {
  bool write_record(int64_t, std::span<const uint8_t> body, OutputSink& sink) override { return sink.write(body); }
};

}  // namespace

struct OutputWriter::Shared {
  Shared(int file_fd, uint64_t bytes, OutputWriterOptions o)
      : fd(file_fd), file_bytes(bytes), options(std::move(o)), ring(options.queue_bytes) {
    if (!options.format) options.format = std::make_unique<RawFormat>();
  }
  ~Shared() {
    if (wake >= 0) ::close(wake);
    if (fd >= 0) ::close(fd);
  }

  void wake_writer() const {
    const uint64_t one = 1;
    const ssize_t n = ::write(wake, &one, sizeof one);  // a full counter already wakes it
    (void)n;
  }

  int fd;
  bool seekable = false;
  uint64_t file_bytes;  // writer thread
  OutputWriterOptions options;
  RecordRing ring;
  int wake = -1;  // eventfd: records, a close, an emergency

  std::atomic<bool> sleeping{false};
  std::atomic<bool> given_up{false};
  std::atomic<bool> overflow{false};  // the producer found the queue full
  std::atomic<int64_t> overflow_at_ns{0};
  std::atomic<uint64_t> pushed{0};   // records handed over
  std::atomic<uint64_t> written{0};  // of them, wholly in the file

  std::atomic<bool> closing{false};
  std::atomic<int64_t> close_deadline_ns{0};  // CLOCK_MONOTONIC
  std::atomic<bool> exited{false};

  // The emergency record, filled by a signal handler (published by em_pending).
  std::array<uint8_t, kEmergencyRecordBytes> em_body{};
  size_t em_len = 0;
  int64_t em_at_ns = 0;
  std::atomic<int64_t> em_deadline_ns{0};
  std::atomic<bool> em_pending{false};
  std::atomic<bool> em_done{false};

  // The note after exit, made by the writer thread as it gives up
  // (published by note_len), told once: by close() or the emergency path.
  std::array<char, 1024> note{};
  std::atomic<size_t> note_len{0};
  std::atomic<bool> told{false};

  std::thread thread;
};

namespace {

using Shared = OutputWriter::Shared;

// After a death by signal: the note the writer made as it gave up, unless told already.
void write_emergency_note(void* context) {
  Shared* s = static_cast<Shared*>(context);
  if (s->told.exchange(true)) return;
  const size_t n = s->note_len.load();
  const int fd = emergency_notes_fd();
  for (size_t done = 0; done < n;) {
    const ssize_t w = ::write(fd, s->note.data() + done, n - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
}

void finish_on_signal(void* context) { static_cast<OutputWriter*>(context)->emergency_finish(0, {}); }

// The writer thread's sink: the format's bytes gathered, then written; each
// record's end marked, so a file cut short by an error ends at a whole one.
class FileSink final : public OutputSink {
 public:
  explicit FileSink(Shared& s) : s_(s) { buf_.reserve(kChunkBytes + RecordRing::kRecordMaxBytes); }

  bool write(std::span<const uint8_t> bytes) override {
    if (s_.given_up.load()) return false;
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    return buf_.size() < kChunkBytes || flush();
  }

  bool flush() override {
    sent_ = 0;
    while (sent_ < buf_.size()) {
      if (s_.given_up.load()) return false;
      const ssize_t w = ::write(s_.fd, buf_.data() + sent_, buf_.size() - sent_);
      if (w > 0) {
        sent_ += static_cast<size_t>(w);
        s_.file_bytes += static_cast<uint64_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno == EAGAIN) {
        if (must_stop_waiting()) {
          give_up(0);
          return false;
        }
        // A stopped terminal still polls writable: wait on news, not on it.
        pollfd p{s_.wake, POLLIN, 0};
        if (poll(&p, 1, kStalledRetryMs) > 0) drain_wake();
        continue;
      }
      give_up(w == 0 ? ENOSPC : errno);
      return false;
    }
    buf_.clear();
    marks_.clear();
    sent_ = 0;
    return true;
  }

  uint64_t file_bytes() const override { return s_.file_bytes; }
  int fd() const override { return s_.fd; }
  bool seekable() const override { return s_.seekable; }

  void begin_record(int64_t at_ns) { record_at_ns_ = at_ns; }
  void end_record() { marks_.push_back({s_.file_bytes + buf_.size(), record_at_ns_}); }
  size_t buffered() const { return buf_.size(); }

  void drain_wake() const {
    uint64_t v = 0;
    const ssize_t n = ::read(s_.wake, &v, sizeof v);
    (void)n;
  }

  // Gives the file up: cut back to its last whole record where it can be,
  // the note made (err 0: it stopped taking writes).
  void give_up(int err) {
    if (s_.given_up.load()) return;
    const uint64_t base = s_.file_bytes - sent_;  // where the buffer starts in the file
    uint64_t whole = base;
    bool found = false;
    int64_t missing_at = 0;  // the first record not wholly in the file
    for (const auto& [end, at] : marks_) {
      if (end <= s_.file_bytes) {
        whole = end;
      } else {
        missing_at = at;
        found = true;
        break;
      }
    }
    if (!found) {
      // Every record marked is in: what is missing is the one being written,
      // or else the first one the full queue turned away.
      const uint64_t marked = marks_.empty() ? base : marks_.back().first;
      const bool in_progress = base + buf_.size() > marked;
      missing_at = in_progress || !s_.overflow.load() ? record_at_ns_ : s_.overflow_at_ns.load();
    }
    whole = std::min(s_.file_bytes, s_.options.format->cut_back_to(s_.file_bytes, whole));
    if (err != 0 && s_.seekable && whole < s_.file_bytes && ::ftruncate(s_.fd, static_cast<off_t>(whole)) == 0)
      s_.file_bytes = whole;
    buf_.clear();
    marks_.clear();
    sent_ = 0;
    const int64_t reached = s_.options.format->reached_ns(s_.file_bytes, missing_at);
    char when[32];
    std::snprintf(when, sizeof when, "%.3f s", static_cast<double>(reached) / 1e9);
    const std::string reason = err ? std::strerror(err) : "the file stopped taking writes";
    const std::string line = "wavequiver: " + s_.options.setting + "=" + s_.options.path + ": " + s_.options.noun +
                             " stopped at " + when + " interface time: " + reason + "; the file holds " +
                             s_.options.holds + " up to then";
    const size_t n = std::min(line.size() + 1, s_.note.size());
    std::memcpy(s_.note.data(), line.data(), n - 1);
    s_.note[n - 1] = '\n';
    s_.note_len.store(n);
    s_.given_up.store(true);
  }

 private:
  // A stalled file is waited on until the queue fills, the program closes
  // it (and its time is up) or a signal ends the program (likewise).
  bool must_stop_waiting() const {
    if (s_.overflow.load()) return true;
    const int64_t now = monotonic_ns();
    if (s_.closing.load() && now >= s_.close_deadline_ns.load()) return true;
    return s_.em_pending.load() && now >= s_.em_deadline_ns.load();
  }

  Shared& s_;
  std::vector<uint8_t> buf_;
  std::vector<std::pair<uint64_t, int64_t>> marks_;  // end offset of each record in the buffer, its time
  int64_t record_at_ns_ = 0;
  uint64_t sent_ = 0;  // of the buffer, bytes in the file already (file_bytes counts them)
};

// The file's writer: no real-time priority, none of the program's signals.
void run(Shared& s) {
  leave_realtime();
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);

  FileSink sink(s);
  OutputFormat& format = *s.options.format;
  uint64_t taken = 0;
  bool finished = false;
  for (;;) {
    while (!s.given_up.load()) {
      const auto r = s.ring.front();
      if (!r) break;
      sink.begin_record(r->at_ns);
      if (!format.write_record(r->at_ns, r->body, sink)) break;
      sink.end_record();
      s.ring.pop();
      ++taken;
    }
    if (!s.given_up.load() && sink.flush()) s.written.store(taken);
    // Records were turned away: the file would have a hole from here.
    if (s.overflow.load() && !s.given_up.load()) sink.give_up(0);

    const bool emergency = s.em_pending.load() && !s.em_done.load();
    if (emergency && !s.given_up.load()) {
      sink.begin_record(s.em_at_ns);
      if (format.write_record(s.em_at_ns, std::span<const uint8_t>(s.em_body.data(), s.em_len), sink)) {
        sink.end_record();
        sink.flush();
      }
    }
    const bool done_with_queue = s.given_up.load() || s.ring.empty();
    if ((emergency || (s.closing.load() && done_with_queue)) && !finished) {
      finished = true;
      format.finish(sink);
    }
    if (emergency) s.em_done.store(true);
    if (s.closing.load() && done_with_queue) break;

    s.sleeping.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const bool news = (!s.ring.empty() && !s.given_up.load() && !finished) || s.closing.load() ||
                      (s.em_pending.load() && !s.em_done.load());
    if (!news) {
      pollfd p{s.wake, POLLIN, 0};
      poll(&p, 1, kIdleLookMs);
    }
    s.sleeping.store(false);
    sink.drain_wake();
  }
  s.exited.store(true);
}

}  // namespace

OutputWriter::OutputWriter(int fd, uint64_t file_bytes, OutputWriterOptions options)
    : shared_(std::make_shared<Shared>(fd, file_bytes, std::move(options))) {
  Shared& s = *shared_;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  struct stat st {};
  s.seekable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  s.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  note_guard_ = line_guard().add(GuardEvent::fatal, GuardStage::late_notes, write_emergency_note, &s);
  if (s.options.finish_on_fatal_signal)
    finish_guard_ = line_guard().add(GuardEvent::fatal, GuardStage::files, finish_on_signal, this);
  std::shared_ptr<Shared> keep = shared_;
  s.thread = std::thread([keep] { run(*keep); });
}

OutputWriter::~OutputWriter() { close(); }

bool OutputWriter::push(int64_t at_ns, std::span<const uint8_t> body) {
  Shared& s = *shared_;
  if (s.given_up.load() || s.overflow.load() || s.em_pending.load() || s.closing.load()) return false;
  bool in = s.ring.push(at_ns, body);
  if (!in && s.options.wait_when_full) {
    const int64_t until = monotonic_ns() + kFullWaitNs;
    while (!in && !s.given_up.load() && monotonic_ns() < until) {
      s.wake_writer();
      sleep_ns(50'000);
      in = s.ring.push(at_ns, body);
    }
  }
  if (!in) {
    s.overflow_at_ns.store(at_ns);
    s.overflow.store(true);
    s.wake_writer();
    return false;
  }
  s.pushed.fetch_add(1);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (s.sleeping.load()) s.wake_writer();
  return true;
}

bool OutputWriter::flush(int64_t timeout_ns) {
  Shared& s = *shared_;
  const uint64_t want = s.pushed.load();
  const int64_t until = monotonic_ns() + timeout_ns;
  s.wake_writer();
  while (s.written.load() < want) {
    if (s.given_up.load() || s.exited.load() || monotonic_ns() >= until) return false;
    sleep_ns(200'000);
  }
  return !s.given_up.load();
}

bool OutputWriter::given_up() const { return shared_->given_up.load(); }

void OutputWriter::close() {
  if (closed_) return;
  closed_ = true;
  finish_guard_.reset();  // the emergency path leaves a closing file to its close
  Shared& s = *shared_;
  const int64_t deadline = monotonic_ns() + kCloseWaitNs;
  s.close_deadline_ns.store(deadline);
  s.closing.store(true);
  s.wake_writer();
  // A write the kernel itself holds (a dead mount) is not waited out: the
  // thread is left to it, with what it needs.
  while (!s.exited.load() && monotonic_ns() < deadline + kCloseWaitNs) sleep_ns(200'000);
  if (s.exited.load()) {
    s.thread.join();
  } else {
    s.thread.detach();
  }
  // Told once: here, or by the emergency path, never both.
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &was);
  note_guard_.reset();
  const size_t n = s.note_len.load();
  if (n > 0 && !s.told.exchange(true)) add_exit_note(std::string(s.note.data(), n - 1));
  if (!s.exited.load() && !s.told.exchange(true)) {
    char when[32];
    std::snprintf(when, sizeof when, "%.0f s", static_cast<double>(2 * kCloseWaitNs) / 1e9);
    add_exit_note("wavequiver: " + s.options.setting + "=" + s.options.path + ": the file took nothing for " + when +
                  " at exit and was left as it was");
  }
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

void OutputWriter::emergency_finish(int64_t at_ns, std::span<const uint8_t> body) {
  Shared& s = *shared_;
  if (s.exited.load() || s.em_pending.load()) return;
  const size_t n = std::min(body.size(), s.em_body.size());
  for (size_t i = 0; i < n; ++i) s.em_body[i] = body[i];
  s.em_len = n;
  s.em_at_ns = at_ns;
  const int64_t start = monotonic_ns();
  s.em_deadline_ns.store(start + kEmergencyWaitNs - kEmergencyWaitNs / 5);
  s.em_pending.store(true);
  s.wake_writer();
  while (!s.em_done.load() && !s.exited.load() && monotonic_ns() - start < kEmergencyWaitNs) sleep_ns(500'000);
}
