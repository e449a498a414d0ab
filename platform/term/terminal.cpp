// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/term/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/file/host_file.h"
#include "platform/process/interrupt.h"
#include "platform/process/line_guard.h"
#include "platform/process/monotonic.h"
#include "platform/process/process.h"
#include "platform/term/capabilities.h"
#include "platform/term/input_reader.h"
#include "platform/term/presenter.h"
#include "platform/term/screen_writer.h"
#include "platform/term/terminal_size.h"

namespace {

// The writer found the terminal gone.
void on_output_lost() { interrupt_request(Interrupt::hangup); }

// Moves every byte the input thread has read into the decoder, and finished
// keys into the keyboard queue. Bytes that found its buffer full are refused
// with the bell, like keys that find the queue full.
void read_input(Terminal& t) {
  Keyboard& kb = *t.host.keyboard;
  InputReader::Taken in = t.input.take();
  kb.refuse(in.dropped);  // beyond the input buffer: refused as they came
  if (in.gone) t.lost = true;
  // Full, what arrives is refused until the queue has room for a good run of
  // keys again: were it to stop at the first free place, the program would be
  // back to taking one key per key sent.
  const size_t waiting = kb.queue.size();
  t.refusing = waiting >= KEYBOARD_TYPE_AHEAD_MAX ||
               (t.refusing && waiting + KEYBOARD_TYPE_AHEAD_RESUME > KEYBOARD_TYPE_AHEAD_MAX);
  if (t.refusing) {
    kb.refuse(in.bytes.size());
    return;
  }
  std::vector<uint16_t> keys;
  const int64_t now = monotonic_ns();
  if (!in.bytes.empty())
    decoder_feed(t.decoder, reinterpret_cast<const uint8_t*>(in.bytes.data()), in.bytes.size(), now, keys);
  decoder_expire(t.decoder, now, keys);
  for (uint16_t k : keys) kb.push(k);
  if (kb.queue.size() >= KEYBOARD_TYPE_AHEAD_MAX) t.refusing = true;
}

// A descriptor of its own for the output, so that non-blocking writes there
// leave the input (usually the same open terminal) as it is.
int open_output(int out_fd) {
  int fd = open_nonblocking_twin(out_fd);
  if (fd < 0) fd = fcntl(out_fd, F_DUPFD_CLOEXEC, 3);  // blocking: the writer writes it in small pieces
  if (fd < 0) throw TerminalSetupError{kCannotSetUp};
  return fd;
}

WriterState writer_for(const TermCaps& caps) {
  WriterState w;
  w.encoding = std::make_shared<const TermEncoding>(make_encoding(caps));
  return w;
}

}  // namespace

void TerminalKeys::fill(bool wait) {
  Terminal& t = *term;
  Keyboard& kb = *t.host.keyboard;
  const size_t before = kb.queue.size();
  for (;;) {
    read_input(t);
    if (t.lost) interrupt_request(Interrupt::hangup);
    interrupt_poll();
    if (!wait || kb.queue.size() > before) return;
    // About to block: the screen must be up to date first.
    terminal_present(t, true);
    int timeout_ms = -1;
    if (const auto deadline = decoder_deadline_ns(t.decoder)) {
      const int64_t left = *deadline - monotonic_ns();
      timeout_ms = left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
    }
    // The input thread pokes the pipe at every read, as do the signals; the
    // keyboard's other descriptors end the wait for its idle point.
    std::array<pollfd, 4> fds{};
    fds[0] = {t.wake.read_fd(), POLLIN, 0};
    nfds_t count = 1;
    for (int fd : kb.wake_fds) {
      if (count < fds.size()) fds[count++] = {fd, POLLIN, 0};
    }
    poll(fds.data(), count, timeout_ms);
    t.wake.drain();
    for (nfds_t i = 1; i < count; ++i) {
      if (fds[i].revents != 0) return;
    }
  }
}

void TerminalKeys::set_break_handling(bool on) { term->raw.set_break_handling(on); }

Terminal::Terminal(const TerminalHost& h, const TermCaps& caps)
    : host(h),
      writer(writer_for(caps)),
      screen(open_output(out_fd), writer, size, on_output_lost),
      raw(in_fd, screen.fd(), modes, writer_restore_bytes(writer), h.keyboard->without_break == 0) {}

FinalScreen::~FinalScreen() {
  const int64_t until = exit_write_deadline_ns();
  if (!t_.lost && t_.host.video) {
    terminal_present(t_, true);
    t_.screen.flush(std::max<int64_t>(until - monotonic_ns(), 0));
  }
  t_.screen.stop();
  if (t_.screen.lost()) t_.lost = true;
  if (t_.lost) return;
  const WriterState& shown = t_.screen.state();
  const std::string out =
      writer_restore_bytes(shown) + exit_cursor_bytes(writer_exit_cursor(shown, t_.size.get().rows));
  terminal_write(t_, out, std::max<int64_t>(until - monotonic_ns(), 0));
}

HostHooks::HostHooks(Terminal& t) : t_(t) {
  Terminal* tp = &t;
  *t.host.present = [tp] { terminal_present(*tp, false); };
  // A long wait is the screen's one chance until it ends (the calibration's
  // tone lasts 30 s): the page is handed over whatever the rate limit says.
  t.host.clock->set_idle_hook([tp](int64_t slack_ns) {
    if (slack_ns > kPresentSlackNs) terminal_present(*tp, true);
  });
  t.host.keyboard->source = &t.keys;
}

HostHooks::~HostHooks() {
  if (t_.host.keyboard->source == &t_.keys) t_.host.keyboard->source = nullptr;
  t_.host.clock->set_idle_hook(nullptr);
  *t_.host.present = nullptr;
}

bool standard_streams_are_terminal() { return isatty(0) && isatty(1); }

std::optional<std::string> open_terminal(const TerminalHost& host, const TerminalChoice& choice,
                                         std::unique_ptr<Terminal>& out) {
  if (!standard_streams_are_terminal()) return kNotATerminal;
  if (choice.error) return *choice.error;
  try {
    out = std::make_unique<Terminal>(host, choice.caps);
  } catch (const TerminalSetupError& e) {
    return e.message;
  } catch (const LineGuardFull& e) {
    return e.what();
  } catch (const std::exception&) {  // a pipe or a thread the host would not give
    return kCannotSetUp;
  }
  if (choice.note) add_exit_note(*choice.note);
  return std::nullopt;
}
