// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration heard through the speaker: rendered into a WAV in interface
// time, its tone is a 21 Hz square lasting 30 s, and silence follows it.
#include <gtest/gtest.h>

#include <cmath>

#include "app/calibration.h"
#include "morse/speaker.h"
#include "platform/pc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_reader.h"
#include "tests/support/windows/windows_test.h"
#include "windows/video.h"

namespace {

class CalibrationAudio : public WindowsTest {
 protected:
  ScopedTempDir dir;

  Wav calibrate_into_wav() {
    MachineSettings s = test_settings();
    s.audio = AudioSetting{AudioSetting::Kind::wav, (dir.path() / "speaker.wav").string()};
    boot(s);
    video_init();
    speaker_on(30000);  // as the start-up leaves it: gate open, inaudible pitch
    RunState run;
    EXPECT_THROW(timing_calibration(run), ProgramExit);
    uninstall_machine();  // finishes the file
    return read_wav(dir.path() / "speaker.wav");
  }
};

TEST_F(CalibrationAudio, ToneIsA21HzSquareOf30SecondsThenSilence) {
  const Wav w = calibrate_into_wav();
  ASSERT_EQ(w.rate, 48000u);
  // The whole run is the tone: nothing else moves interface time.
  ASSERT_EQ(w.samples.size(), 30u * 48000u);
  const double seconds = static_cast<double>(w.samples.size()) / w.rate;
  EXPECT_NEAR(zero_crossings(w.samples, 0, w.samples.size(), 0.05) / 2.0 / seconds, 21.0, 0.05);
  EXPECT_GT(rms(w.samples, 0, w.samples.size()), 0.1);
}

TEST_F(CalibrationAudio, TheInaudibleStartUpPitchRendersAsSilence) {
  MachineSettings s = test_settings();
  s.audio = AudioSetting{AudioSetting::Kind::wav, (dir.path() / "quiet.wav").string()};
  boot(s);
  speaker_on(30000);
  tick_wait(1000, 993);  // a second with the gate open at 30000 Hz
  uninstall_machine();
  const Wav w = read_wav(dir.path() / "quiet.wav");
  ASSERT_EQ(w.samples.size(), 48000u);
  EXPECT_LT(rms(w.samples, 0, w.samples.size()), 1e-4);
}

}  // namespace
