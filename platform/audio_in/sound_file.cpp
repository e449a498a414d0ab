// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio_in/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/file/host_file.h"

namespace {

// A host file's bytes, read where libsndfile asks.
class FileBytes final : public SoundBytes {
 public:
  FileBytes(HostFile file, uint64_t size) : file_(std::move(file)), size_(size) {}
  uint64_t size() const override { return size_; }
  int64_t read_at(uint64_t offset, std::span<uint8_t> out) override { return file_.read_at(offset, out); }

 private:
  HostFile file_;
  uint64_t size_;
};

// Frames read from libsndfile at a time: a block of at most 64 Ki samples
// over all the channels, at least one frame.
constexpr size_t kBlockSamples = 64u << 10;

// libsndfile's reasons end with a full stop (some with a newline); ours go
// inside a line.
std::string reason_of(SNDFILE* file) {
  std::string why = sf_strerror(file);
  while (!why.empty() && (why.back() == '.' || why.back() == '\n' || why.back() == ' ')) why.pop_back();
  for (char& c : why) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return why.empty() ? "unknown error" : why;
}

}  // namespace

struct SoundStream::Io {
  static SoundStream& of(void* user) { return *static_cast<SoundStream*>(user); }
  static sf_count_t length(void* user) { return static_cast<sf_count_t>(of(user).bytes_->size()); }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    SoundStream& s = of(user);
    const auto size = static_cast<sf_count_t>(s.bytes_->size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<sf_count_t>(s.pos_);
    if (whence == SEEK_END) base = size;
    // A seek outside the bytes fails and leaves the position where it was.
    if (offset < -base || offset > size - base) return -1;
    s.pos_ = static_cast<uint64_t>(base + offset);
    return static_cast<sf_count_t>(s.pos_);
  }
  static sf_count_t read(void* ptr, sf_count_t count, void* user) {
    SoundStream& s = of(user);
    if (count <= 0) return 0;
    const int64_t n = s.bytes_->read_at(s.pos_, {static_cast<uint8_t*>(ptr), static_cast<size_t>(count)});
    if (n <= 0) return 0;
    s.pos_ += static_cast<uint64_t>(n);
    return n;
  }
  static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* user) { return static_cast<sf_count_t>(of(user).pos_); }
};

SoundStream::SoundStream() = default;

SoundStream::~SoundStream() { close(); }

void SoundStream::close() {
  if (file_) sf_close(file_);
  file_ = nullptr;
}

std::optional<std::string> SoundStream::open(const std::string& path) {
  std::string why;
  HostFile file = HostFile::open_read(path, FileKinds::regular_only, &why);
  if (!file.is_open()) return why;
  const uint64_t size = file.size_bytes().value_or(0);
  return open(std::make_unique<FileBytes>(std::move(file), size));
}

std::optional<std::string> SoundStream::open(std::unique_ptr<SoundBytes> bytes) {
  close();
  bytes_ = std::move(bytes);
  pos_ = 0;
  format_ = {};
  frames_read_ = 0;
  static SF_VIRTUAL_IO io = {Io::length, Io::seek, Io::read, Io::write, Io::tell};
  SF_INFO info{};
  file_ = sf_open_virtual(&io, SFM_READ, &info, this);
  if (!file_) return "is not a sound file libsndfile reads: " + reason_of(nullptr);
  if (info.channels <= 0) return "has no channels";
  if (info.samplerate < static_cast<int>(kSoundMinRateHz) || info.samplerate > static_cast<int>(kSoundMaxRateHz)) {
    return "has a sample rate of " + std::to_string(info.samplerate) + " Hz; it must be 4000 to 384000";
  }
  if (info.frames <= 0) return "holds no samples";
  format_.rate_hz = static_cast<uint32_t>(info.samplerate);
  format_.channels = static_cast<uint32_t>(info.channels);
  format_.frames = static_cast<uint64_t>(info.frames);
  // Whole numbers come as fractions of full scale; floating-point samples as
  // they are, kept within full scale below.
  sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  frames_.resize(std::max<size_t>(kBlockSamples / format_.channels, 1) * format_.channels);
  return std::nullopt;
}

size_t SoundStream::read(float* out, size_t max) {
  if (!file_ || frames_read_ >= format_.frames || max == 0) return 0;
  const size_t block = frames_.size() / format_.channels;
  const uint64_t left = format_.frames - frames_read_;
  const auto want = static_cast<sf_count_t>(std::min<uint64_t>(left, std::min(max, block)));
  const sf_count_t got = sf_readf_float(file_, frames_.data(), want);
  if (got <= 0) {
    frames_read_ = format_.frames;  // the end, or an error: the recording ends here
    return 0;
  }
  const auto n = static_cast<size_t>(got);
  for (size_t i = 0; i < n; ++i) {
    const float v = frames_[i * format_.channels];
    out[i] = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
  }
  frames_read_ += n;
  return n;
}
