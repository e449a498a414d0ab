// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output/transcript.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/file/host_file.h"

namespace {

// A record: the side, the character, the UTC seconds.
constexpr size_t kRecordBytes = 2 + sizeof(int64_t);

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A record is one character and adds bytes to the file only when it ends a line: until then the
// text gathers in lines_ on the writer's thread.
class TranscriptFormat : public OutputFormat {
 public:
  bool write_record(int64_t, std::span<const uint8_t> body, OutputSink& sink) override {
    if (body.size() != kRecordBytes) return true;  // the emergency path's empty record: nothing to add
    int64_t utc_s = 0;
    std::memcpy(&utc_s, body.data() + 2, sizeof utc_s);
    const auto side = body[0] == 0 ? TranscriptSide::rx : TranscriptSide::tx;
    if (auto line = lines_.put(side, body[1], utc_s)) return sink.write(bytes_of(transcript_line_text(*line)));
    return true;
  }
  void finish(OutputSink& sink) override {
    if (auto line = lines_.end()) {
      // finish() runs after the writer's last flush, so this line needs a flush of its own to
      // leave the sink's buffer.
      if (sink.write(bytes_of(transcript_line_text(*line)))) sink.flush();
    }
  }

 private:
  TranscriptLines lines_;
};

}  // namespace

std::string transcript_line_text(const TranscriptLine& line) {
  const auto t = static_cast<time_t>(line.utc_s);
  tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(stamp) + (line.side == TranscriptSide::rx ? " RX " : " TX ") + line.text + "\n";
}

std::optional<TranscriptLine> TranscriptLines::put(TranscriptSide side, uint8_t c, int64_t utc_s) {
  std::optional<TranscriptLine> done;
  // A line of the other side is taken out first and handed back whatever c is, even a byte that is
  // dropped. line_ is then empty, so one call never has two lines to give.
  if (line_ && line_->side != side) done = end();
  if (c == '\r' || c == '\n') return done ? done : end();
  if (c < 0x20 || c > 0x7E) return done;
  if (!line_) {
    if (c == ' ') return done;
    line_ = TranscriptLine{side, utc_s, {}};
  }
  // A blank at the limit is still appended, as it can be trimmed later. With 72 characters held
  // and the last blank at index 67, the line goes out with 67 and the 4 after the blank start the
  // next one, followed by c. With no blank, all 72 go out and c starts the next line alone.
  if (line_->text.size() >= kLineChars && c != ' ') {
    // The word under way goes on the next line, stamped with its own time.
    const size_t blank = line_->text.rfind(' ');
    std::string carried = blank == std::string::npos ? std::string() : line_->text.substr(blank + 1);
    if (blank != std::string::npos) line_->text.resize(blank);
    while (!line_->text.empty() && line_->text.back() == ' ') line_->text.pop_back();
    done = line_;
    line_ = TranscriptLine{side, utc_s, std::move(carried)};
  }
  line_->text.push_back(static_cast<char>(c));
  return done;
}

// The swap leaves line_ empty, so a second call gives nothing.
std::optional<TranscriptLine> TranscriptLines::end() {
  std::optional<TranscriptLine> line;
  line.swap(line_);
  if (line) {
    while (!line->text.empty() && line->text.back() == ' ') line->text.pop_back();
    if (line->text.empty()) line.reset();
  }
  return line;
}

std::optional<std::string> transcript_open(const std::string& path, std::unique_ptr<OutputWriter>& out) {
  int fd = -1;
  if (auto e = append_file(path, fd)) return e;
  OutputWriterOptions o;
  o.setting = "WAVEQUIVER_TRANSCRIPT";
  o.path = path;
  o.holds = "the lines";
  o.noun = "the transcript";
  o.format = std::make_unique<TranscriptFormat>();
  o.finish_on_fatal_signal = true;  // what is queued and the line under way
  // A FIFO cannot seek: the -1 counts as 0 bytes already held.
  const off_t size = ::lseek(fd, 0, SEEK_END);
  out = std::make_unique<OutputWriter>(fd, size > 0 ? static_cast<uint64_t>(size) : 0, std::move(o));
  return std::nullopt;
}

// Packs what write_record() unpacks: 0 for rx or 1 for tx, the character, then the time, 10 bytes
// in all.
void transcript_push(OutputWriter& out, int64_t at_ns, TranscriptSide side, uint8_t c, int64_t utc_s) {
  uint8_t body[kRecordBytes];
  body[0] = side == TranscriptSide::rx ? 0 : 1;
  body[1] = c;
  std::memcpy(body + 2, &utc_s, sizeof utc_s);
  out.push(at_ns, body);
}
