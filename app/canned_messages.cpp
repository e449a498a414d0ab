#include "app/canned_messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/run_state.h"
#include "app/transceive.h"
#include "morse/sender.h"
#include "windows/menu.h"
#include "windows/window_output.h"

const char* const canned_menu_items = " CQ , CQ DX , Equipment , QTH , Message 1 , Message 2 ";

const std::array<CannedMessage, 6> canned_messages = {{
    {" CQ ", "cq.msg", "Can't open input file, CQ.MSG, is it missing?\n"},
    {" CQ DX ", "cqdx.msg", "Can't open input file, CQDX.MSG, is it missing?\n"},
    {" Equipment ", "equipmnt.msg", "Can't open input file, EQUIPMNT.MSG, is it missing?\n"},
    {" QTH ", "qth.msg", "Can't open input file, QTH.MSG, is it missing?\n"},
    {" Message 1 ", "message1.msg", "Can't open input file, MESSAGE1.MSG, is it missing?\n"},
    {" Message 2 ", "message2.msg", "Can't open input file, MESSAGE2.MSG, is it missing?\n"},
}};

namespace {

// A message file open for raw reading; closed however the sending ends.
class MessageFile {
 public:
  // Only a regular file counts as opened: a directory or a device cannot hold
  // a message, and a FIFO must not block the program (hence O_NONBLOCK).
  explicit MessageFile(const char* path) {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) close_now();
  }
  ~MessageFile() { close_now(); }
  MessageFile(const MessageFile&) = delete;
  MessageFile& operator=(const MessageFile&) = delete;

  bool is_open() const { return fd_ >= 0; }

  // The next byte, or -1 at the end of the file; a read error counts as the end.
  int next_byte() {
    if (pos_ == len_) {
      ssize_t got;
      do {
        got = ::read(fd_, buffer_, sizeof buffer_);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return -1;
      len_ = static_cast<size_t>(got);
      pos_ = 0;
    }
    return buffer_[pos_++];
  }

 private:
  void close_now() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  uint8_t buffer_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
};

bool same_name_ignoring_case(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (upper_case(static_cast<uint8_t>(a[i])) != upper_case(static_cast<uint8_t>(b[i]))) return false;
  }
  return i == a.size() && b[i] == '\0';
}

}  // namespace

std::string canned_message_path(const char* file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status exact = fs::status(file, ec);
  if (exact.type() != fs::file_type::not_found) return file;  // there, whatever it is
  // The messages name the files in capitals and the operator may have made
  // them so: take the first regular file whose name differs only in case.
  std::vector<std::string> matches;
  fs::directory_iterator it(".", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (same_name_ignoring_case(name, file) && fs::is_regular_file(it->path(), type_ec))
      matches.push_back(name);
  }
  if (matches.empty()) return file;
  return *std::min_element(matches.begin(), matches.end());
}

bool canned_message_send_file(const char* path, const TransceiveState& ts, const RunState& run) {
  MessageFile file(path);
  if (!file.is_open()) return false;
  for (int b = file.next_byte(); b >= 0 && b != 0xFF; b = file.next_byte()) {
    const uint8_t c = upper_case(static_cast<uint8_t>(b));
    send_morse_char(widened(c), run.sidetone_hz, static_cast<uint16_t>(ts.dit_ticks),
                    static_cast<uint16_t>(run.delay_count));
    win_printf("%c", c);
  }
  return true;
}

void canned_message_menu(TransceiveState& ts, const RunState& run) {
  const auto result = menu_run(ts.message_menu, 8, 20, 1);
  if (result < 1 || result > 6) return;
  const CannedMessage& message = canned_messages[static_cast<size_t>(result - 1)];
  if (!canned_message_send_file(canned_message_path(message.file).c_str(), ts, run))
    win_printf("%s", message.missing);
}
