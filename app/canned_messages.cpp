// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/canned_messages.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/run_state.h"
#include "app/screen_layout.h"
#include "app/transceive_state.h"
#include "morse/sender.h"
#include "platform/file/host_file.h"
#include "platform/pc.h"
#include "windows/menu.h"
#include "windows/window_output.h"

// Sends one of six prepared text files as Morse. The menu gives a result counted from 1, which
// picks a row of the table; the row's file name is matched to a name in the current directory, and
// that file is then read byte by byte, each byte keyed and then echoed. Only position ties the
// item string below to the table, so the two must keep the same order and number of items.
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

bool same_name_ignoring_case(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (upper_case(static_cast<uint8_t>(a[i])) != upper_case(static_cast<uint8_t>(b[i]))) return false;
  }
  // Both names must end together: "cq.ms" against "cq.msg" leaves the loop at i = 5 with 'g' still
  // unread, so it is no match.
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
  // A directory that cannot be opened or read further ends the scan through ec; the matches found
  // up to then still count.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Kept apart from ec, so that an entry whose type cannot be read is passed over without ending
    // the scan.
    std::error_code type_ec;
    if (same_name_ignoring_case(name, file) && fs::is_regular_file(it->path(), type_ec)) matches.push_back(name);
  }
  if (matches.empty()) return file;
  // A directory gives its entries in no set order, so the smallest name is taken to make the
  // choice repeatable: "CQ.MSG" goes before "Cq.msg".
  return *std::min_element(matches.begin(), matches.end());
}

bool canned_message_send_file(const char* path, const TransceiveState& ts, const RunState& run) {
  // Only a regular file counts as opened: a directory or a device cannot hold
  // a message, and a FIFO must not block the program.
  HostFile file = HostFile::open_read(path, FileKinds::regular_only);
  if (!file.is_open()) return false;
  ByteReader bytes(file);
  // b is an int so that a negative end of input stays distinct from the byte 0xFF, which ends the
  // message as well.
  for (int b = bytes.next_byte(); b >= 0 && b != 0xFF; b = bytes.next_byte()) {
    const uint8_t c = upper_case(static_cast<uint8_t>(b));
    send_morse_char(widened(c), run.sidetone_hz, static_cast<uint16_t>(ts.dit_ticks),
                    static_cast<uint16_t>(run.delay_count));
    win_printf("%c", c);
    transcript_sent(c);
  }
  return true;
}

void canned_message_menu(TransceiveState& ts, const RunState& run) {
  const auto result = menu_run(ts.message_menu, MESSAGE_MENU_TOP, MESSAGE_MENU_LEFT, MESSAGE_MENU_BORDER);
  // Must come before the indexing below: a result of 0 would turn into a huge index once 1 is
  // taken off and it is cast to size_t.
  if (result < 1 || result > 6) return;
  const CannedMessage& message = canned_messages[static_cast<size_t>(result - 1)];
  // The string holding the path lives until the whole condition has been worked out, so the
  // pointer from c_str() holds for the entire sending.
  if (!canned_message_send_file(canned_message_path(message.file).c_str(), ts, run)) win_printf("%s", message.missing);
}
