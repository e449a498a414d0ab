// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV file's ends: a write that fails (here the file-size limit) ends the
// file at its last whole sample with one line after exit, and a signal that
// ends the program leaves the header matching the samples on disk. Each case
// runs in a child process.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/pit/audio_out.h"
#include "platform/pit/wav_file.h"
#include "platform/process/emergency.h"
#include "platform/process/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"
#include "tests/support/wav_reader.h"

namespace {

constexpr size_t kHeaderBytes = 44;

template <typename F>
int child_status(F body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int limit_file_size(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const struct rlimit limit = {bytes, bytes};
  return setrlimit(RLIMIT_FSIZE, &limit);
}

std::vector<int16_t> ramp(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i * 13);
  return v;
}

// A WAV format whose records are samples, as the writer's thread gets them.
struct SampleRecords final : OutputFormat {
  WavSamples wav{48000};
  bool write_record(int64_t, std::span<const uint8_t> body, OutputSink& sink) override {
    return wav.append(sink, reinterpret_cast<const int16_t*>(body.data()), body.size() / 2);
  }
  void finish(OutputSink& sink) override {
    sink.flush();
    wav.patch(sink);
  }
  uint64_t cut_back_to(uint64_t file_bytes, uint64_t) const override { return WavSamples::cut_back_to(file_bytes); }
  int64_t reached_ns(uint64_t file_bytes, int64_t) const override { return wav.reached_ns(file_bytes); }
};

TEST(WavFile, AWriteCutShortEndsTheFileAtTheLastWholeSampleWithTheHeaderSayingSo) {
  ScopedTempDir dir;
  // Room for 500 samples and half of the next.
  const int status = child_status([] {
    if (limit_file_size(kHeaderBytes + 1001) != 0) return 20;
    int fd = -1;
    if (wav_create("cut.wav", 48000, fd)) return 21;
    OutputWriterOptions o;
    o.setting = "WAVEQUIVER_AUDIO";
    o.path = "cut.wav";
    o.holds = "the sound";
    o.format = std::make_unique<SampleRecords>();
    OutputWriter w(fd, kHeaderBytes, std::move(o));
    const auto samples = ramp(10000);
    for (size_t at = 0; at < samples.size(); at += 500) {  // records of 1000 bytes
      w.push(0, {reinterpret_cast<const uint8_t*>(samples.data() + at), 1000});
    }
    take_exit_notes();
    w.close();
    const std::vector<std::string> expected = {
        "wavequiver: WAVEQUIVER_AUDIO=cut.wav: the recording stopped at 0.010 s interface time: File too large; "
        "the file holds the sound up to then"};
    return take_exit_notes() == expected ? 0 : 22;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const Wav wav = read_wav("cut.wav");
  EXPECT_EQ(wav.data_size, 1000u);
  EXPECT_EQ(wav.riff_size, 36u + 1000u);
  EXPECT_EQ(wav.file_size, kHeaderBytes + 1000);
  ASSERT_EQ(wav.samples.size(), 500u);
  EXPECT_DOUBLE_EQ(wav.samples[499], 499 * 13 / 32768.0);
}

// Less than the second of sound after which the header is patched anyway:
// the sound file's own emergency hook has its writer finish the file.
TEST(WavFile, ASignalThatEndsTheProgramLeavesTheHeaderMatchingTheFile) {
  for (int sig : {SIGTERM, SIGINT, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    ScopedTempDir dir;
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const int status = child_status([sig] {
      emergency_install_signal_handlers();
      std::unique_ptr<AudioOut> out;
      if (make_wav_out("sig.wav", 0, false, out)) return 21;
      out->change(0, SpeakerState{true, 1000.0, false});
      out->change(62'500'000, SpeakerState{});  // 3000 samples of tone
      raise(sig);
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    const Wav wav = read_wav("sig.wav");
    EXPECT_EQ(wav.file_size, kHeaderBytes + 6000);
    EXPECT_EQ(wav.data_size, 6000u);
    EXPECT_EQ(wav.riff_size, 36u + 6000u);
  }
}

class WavRecording : public MachineTest {
 protected:
  ScopedTempDir dir;
};

// The sound card stand-in: the speaker rendered into a file, which the limit
// stops a tenth of a second in. The program goes on; one line says so after.
TEST_F(WavRecording, AFailedWriteEndsTheRecordingWithOneLineAfterExit) {
  const int status = child_status([] {
    MachineSettings s = test_settings();
    s.audio = AudioSetting{AudioSetting::Kind::wav, "out.wav"};
    install_machine(make_machine(s));
    if (limit_file_size(kHeaderBytes + 9600) != 0) return 20;
    take_exit_notes();
    for (int i = 0; i < 10; ++i) {
      machine().clock.advance_ns(100'000'000);
      port_write(0x61, static_cast<uint8_t>(i % 2 ? 3 : 0));  // speaker on and off: rendered up to now
    }
    uninstall_machine();
    const std::vector<std::string> notes = take_exit_notes();
    const std::vector<std::string> expected = {
        "wavequiver: WAVEQUIVER_AUDIO=out.wav: the recording stopped at 0.100 s interface time: File too large; "
        "the file holds the sound up to then"};
    return notes == expected ? 0 : 30 + static_cast<int>(notes.size());
  });
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const Wav wav = read_wav("out.wav");
  EXPECT_EQ(wav.data_size, 9600u);
  EXPECT_EQ(wav.file_size, kHeaderBytes + 9600);
}

}  // namespace
