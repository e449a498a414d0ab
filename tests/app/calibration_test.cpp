// SPDX-License-Identifier: GPL-3.0-or-later
// The timing calibration in virtual time: the tone is made to take a chosen
// number of milliseconds through the length of one busy-loop pass.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/calibration.h"
#include "app/config_file.h"
#include "app/program_entry.h"
#include "app/run_state.h"
#include "morse/speaker.h"
#include "platform/io/port_bus.h"
#include "platform/pc.h"
#include "platform/process/interrupt.h"
#include "platform/video/video_hardware.h"
#include "tests/support/screen_rows.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows/windows_test.h"
#include "windows/video.h"

namespace {

std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

// A pass length at which 30000 ticks of `passes` passes take `ms` milliseconds.
double pass_ns_for(double ms, double passes) { return ms * 1e6 / (30000.0 * passes); }

class CalibrationTest : public WindowsTest {
 protected:
  ScopedTempDir dir;

  // Runs the calibration from a fresh machine with the given pass length and
  // start delay count; returns the exit status.
  int calibrate(double pass_ns, int16_t delay_count) {
    MachineSettings s = test_settings();
    s.pass_ns = pass_ns;
    boot(s);
    video_init();
    RunState run;
    run.delay_count = delay_count;
    try {
      timing_calibration(run);
    } catch (const ProgramExit& e) {
      return e.status;
    }
    ADD_FAILURE() << "timing_calibration returned";
    return -1;
  }

  void expect_notice_rows() {
    EXPECT_EQ(screen_row_text(0), padded(""));
    EXPECT_EQ(screen_row_text(3), padded(""));
    EXPECT_EQ(screen_row_text(4), padded(std::string(22, ' ') + "This tone will last for 30 seconds.    "));
    EXPECT_EQ(screen_row_text(5), padded(""));
    EXPECT_EQ(screen_row_text(6), padded(std::string(22, ' ') + "This could take a minute or two on a   "));
    EXPECT_EQ(screen_row_text(7), padded(std::string(22, ' ') + "slower pc, so please be patient......  "));
    EXPECT_EQ(screen_row_text(8), padded(""));
    EXPECT_EQ(screen_row_text(10), padded(""));
    EXPECT_TRUE(screen_row_attr_is(4, 0x1F, 0, 60));  // bright white on blue
  }
};

struct Row {
  int16_t loaded;      // delay_count at the start
  double tone_passes;  // passes per tick the tone runs with it
  double ms;           // how long the tone is made to take
  const char* elapsed;
  const char* accuracy;
  const char* delay;
};

// 993 loaded at start; then delay counts the tone counts unsigned.
const std::vector<Row> kRows = {
    {993, 993, 30000, "30000.000000", "100.000000", "993"},
    {993, 993, 31000, "31000.000000", "103.333330", "960"},
    {993, 993, 29000, "29000.000000", "96.666664", "1027"},
    {993, 993, 60000, "60000.000000", "200.000000", "496"},
    {993, 993, 15000, "15000.000000", "50.000000", "1986"},
    {993, 993, 900, "900.000000", "3.000000", "-32436"},  // the low 16 bits of 33100
    // 33100 passes, stored as -32436: 33100 x (1 / 1.0333333) = 32032.26.
    {-32436, 33100, 31000, "31000.000000", "103.333330", "32032"},
    // 32768 passes, the first count stored negative, kept by an exact tone.
    {-32768, 32768, 30000, "30000.000000", "100.000000", "-32768"},
    // 0 counts 65536 passes: on a computer where 993 passes take 1 ms the tone
    // takes 1979939.58 ms, and 65536 x (1 / 65.997963) = 993.0003.
    {0, 65536, 30000.0 * 65536 / 993, "1979939.000000", "6599.796295", "993"},
    // An exact tone keeps 65536 passes, written as their low 16 bits.
    {0, 65536, 30000, "30000.000000", "100.000000", "0"},
    // 1 x (1 / 2) = 0.5 is cut to 0, which would count 65536 passes: 1 instead.
    {1, 1, 60000, "60000.000000", "200.000000", "1"},
    // 32768 x (1 / 0.5) = 65536 exactly: the most a tick counts, written as 0.
    {-32768, 32768, 15000, "15000.000000", "50.000000", "0"},
    // Products beyond 65536 keep the most a tick counts, never their low 16
    // bits: 74474.998 would be 8938, 65616.7 would be 80, 29789999.7 -28881.
    {993, 993, 400, "400.000000", "1.333333", "0"},
    {993, 993, 454, "454.000000", "1.513333", "0"},
    {993, 993, 1, "1.000000", "0.003333", "0"},
    // Just below: 65472.5 is a count of its own, stored negative.
    {993, 993, 455, "455.000000", "1.516667", "-64"},
};

TEST_F(CalibrationTest, EveryRowOfTheResultsAndTheFileWritten) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.loaded << " loaded, " << r.elapsed << " ms");
    write_file_bytes(CONFIG_FILE_NAME, "993\n");
    EXPECT_EQ(calibrate(pass_ns_for(r.ms, r.tone_passes), r.loaded), 1);
    expect_notice_rows();
    EXPECT_EQ(screen_row_text(11), padded(std::string(8, ' ') + r.elapsed));  // the tab: 8 columns
    EXPECT_EQ(screen_row_text(12), padded(std::string("Timing is ") + r.accuracy + " Percent Accurate "));
    EXPECT_EQ(screen_row_text(13), padded(""));
    EXPECT_EQ(screen_row_text(14), padded("Accuracy should be within 1 percent for proper"));
    EXPECT_EQ(screen_row_text(15), padded("RTTY operation."));
    EXPECT_EQ(screen_row_text(16), padded(""));
    EXPECT_EQ(screen_row_text(17), padded(std::string("Proper delay value for this computer is --> ") + r.delay));
    EXPECT_EQ(screen_row_text(18), padded("Restart now to use the new delay value ......... "));
    EXPECT_EQ(screen_row_text(19), padded(""));
    EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), r.delay);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{CONFIG_FILE_NAME});
  }
}

// What happened, in order: port writes, and the millisecond clock's readings
// (each reading is one of the machine's idle points; the calibration reads no keys).
struct Event {
  bool clock_read;
  uint16_t port;
  uint8_t value;
  bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os) {
  if (e.clock_read) {
    *os << "clock read";
  } else {
    *os << "write 0x" << std::hex << e.port << " <- 0x" << int{e.value};
  }
}

std::vector<uint8_t> page0() {
  const uint8_t* p = video_text_cell(0, 0, 0);
  return std::vector<uint8_t>(p, p + 80 * 25 * 2);
}

// The tone is 21 Hz: PIT_CLOCK 1193569 / 21 = 56836.6, so divisor 56836 (0xDE04).
// Started with the gate off and, as start-up leaves it, on.
TEST_F(CalibrationTest, Only21HzToneBetweenTheClockReadingsAndTheSpeakerEndsOff) {
  for (const bool gate_on : {false, true}) {
    SCOPED_TRACE(gate_on ? "gate on before" : "gate off before");
    boot(test_settings());
    video_init();
    if (gate_on) speaker_on(START_SPEAKER_HZ);
    const uint8_t gate = port_read(0x61);
    ASSERT_EQ(gate & 3, gate_on ? 3 : 0);

    std::vector<Event> events;
    std::vector<int64_t> clock_read_ns;
    std::vector<std::vector<uint8_t>> screens;
    m().ports.set_tracer([&](const PortAccess& a) {
      if (a.write) events.push_back({false, a.port, a.value});
    });
    m().present = [&] {
      events.push_back({true, 0, 0});
      clock_read_ns.push_back(m().clock.now_ns());
      screens.push_back(page0());
    };
    RunState run;
    EXPECT_THROW(timing_calibration(run), ProgramExit);
    m().ports.set_tracer(nullptr);

    const auto first = std::find(events.begin(), events.end(), Event{true, 0, 0});
    ASSERT_NE(first, events.end());
    const auto second = std::find(first + 1, events.end(), Event{true, 0, 0});
    ASSERT_NE(second, events.end());
    EXPECT_EQ(std::find(second + 1, events.end(), Event{true, 0, 0}), events.end()) << "read only twice";
    const std::vector<Event> between(first + 1, second);
    const std::vector<Event> tone = {
        {false, 0x43, 0xB6},                            // channel 2, low then high byte, square wave
        {false, 0x42, 0x04},                            // 56836, low byte
        {false, 0x42, 0xDE},                            // high byte
        {false, 0x61, static_cast<uint8_t>(gate | 3)},  // gate on
        {false, 0x61, gate},                            // gate back as it was
    };
    EXPECT_EQ(between, tone);
    EXPECT_EQ(clock_read_ns.at(1) - clock_read_ns.at(0), 30'000'000'000);  // 30000 ticks of 993 passes
    EXPECT_EQ(screens.at(0), screens.at(1)) << "nothing written to the screen during the tone";

    EXPECT_EQ(port_read(0x61) & 3, 0) << "the speaker must be off at the end";
    EXPECT_EQ(port_read(0x61) & ~3, gate & ~3) << "the other bits of port 0x61 are left alone";
    EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "993");
  }
}

// A delay count of -32436 (what a 900 ms tone writes) read from the file is
// counted as its unsigned 33100 passes by the tone: 30000 x 33100 passes of
// 1/993 ms take exactly 1000000 ms. Ratio 1000000 / 30000 in single precision
// is 33.33333206..., so 3333.333206 percent; the correction starts from the
// same 33100 passes: 33100 x (1 / 33.33333206) = 993.00004, cut to 993.
TEST_F(CalibrationTest, ANegativeLoadedDelayCountIsCorrectedFromThePassesTheToneRan) {
  write_file_bytes(CONFIG_FILE_NAME, "-32436");
  keys.type("x");
  EXPECT_THROW(program_entry(), ProgramExit);
  EXPECT_EQ(m().clock.now_ns(), 1'000'000'000'000);
  EXPECT_EQ(screen_row_text(11), padded(std::string(8, ' ') + "1000000.000000"));
  EXPECT_EQ(screen_row_text(12), padded("Timing is 3333.333206 Percent Accurate "));
  EXPECT_EQ(screen_row_text(17), padded("Proper delay value for this computer is --> 993"));
  EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "993");
  EXPECT_EQ(port_read(0x61) & 3, 0);
}

TEST_F(CalibrationTest, AMillisecondClockWrappingDuringTheToneStillMeasures30s) {
  boot(test_settings());
  video_init();
  m().clock.advance_ns((int64_t{1} << 32) * 1'000'000 - 10'000'000'000);  // 10 s before the wrap
  RunState run;
  EXPECT_THROW(timing_calibration(run), ProgramExit);
  EXPECT_EQ(screen_row_text(11), padded(std::string(8, ' ') + "30000.000000"));
  EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "993");
}

TEST_F(CalibrationTest, NoMeasurableTimeShowsNoValueAndKeepsTheFile) {
  write_file_bytes(CONFIG_FILE_NAME, "1200");
  // The whole tone within one millisecond.
  EXPECT_EQ(calibrate(pass_ns_for(0.5, 993), 993), 1);
  expect_notice_rows();
  EXPECT_EQ(screen_row_text(11), padded(std::string(8, ' ') + "0.000000"));
  EXPECT_EQ(screen_row_text(12), padded("Timing is 0.000000 Percent Accurate "));
  EXPECT_EQ(screen_row_text(15), padded("RTTY operation."));
  EXPECT_EQ(screen_row_text(17), padded("Proper delay value cannot be computed: the tone took no measurable time."));
  EXPECT_EQ(screen_row_text(18), padded(""));
  EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "1200");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{CONFIG_FILE_NAME});
}

// A break or hang-up that comes while the tone sounds: the tone runs its full
// length, then the program ends before anything more is shown or written.
TEST_F(CalibrationTest, ABreakOrHangUpDuringTheToneEndsTheProgramWhenItIsOver) {
  for (Interrupt what : {Interrupt::brk, Interrupt::hangup}) {
    SCOPED_TRACE(what == Interrupt::brk ? "break" : "hang-up");
    write_file_bytes(CONFIG_FILE_NAME, "1200");
    boot(test_settings());
    video_init();
    std::vector<int64_t> clock_reads_ns;
    m().present = [&] {  // at each clock reading; the first is just before the tone
      clock_reads_ns.push_back(m().clock.now_ns());
      if (clock_reads_ns.size() == 1) interrupt_request(what);
    };
    RunState run;
    run.delay_count = 993;
    try {
      timing_calibration(run);
      ADD_FAILURE() << "timing_calibration returned";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.status, 1);
    }
    ASSERT_EQ(clock_reads_ns.size(), 2u);
    EXPECT_EQ(clock_reads_ns[1] - clock_reads_ns[0], 30'000'000'000) << "the tone was cut short";
    expect_notice_rows();
    EXPECT_EQ(screen_row_text(11), padded("")) << "a result was shown";
    EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "1200");
    const std::vector<std::string> notes = take_exit_notes();
    const bool noted = std::find(notes.begin(), notes.end(), kBreakNote) != notes.end();
    EXPECT_EQ(noted, what == Interrupt::brk);
  }
}

TEST_F(CalibrationTest, AFileThatCannotBeWrittenStillShowsTheResults) {
  std::filesystem::create_directory(CONFIG_FILE_NAME);
  EXPECT_EQ(calibrate(pass_ns_for(31000, 993), 993), 1);
  EXPECT_EQ(screen_row_text(17), padded("Proper delay value for this computer is --> 960"));
  EXPECT_EQ(screen_row_text(18), padded("Restart now to use the new delay value ......... "));
  EXPECT_EQ(screen_row_text(19), padded(""));  // nothing reported
  EXPECT_TRUE(std::filesystem::is_directory(CONFIG_FILE_NAME));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{CONFIG_FILE_NAME});
}

// From the start menu: the delay count loaded from the file times the tone.
TEST_F(CalibrationTest, StartsFromTheLoadedDelayCount) {
  write_file_bytes(CONFIG_FILE_NAME, "1200");
  keys.type("x");
  EXPECT_THROW(program_entry(), ProgramExit);
  // 30000 x 1200 passes of 1/993 ms: 36253.78 ms, read as 36253 whole ms.
  EXPECT_EQ(screen_row_text(11), padded(std::string(8, ' ') + "36253.000000"));
  EXPECT_EQ(screen_row_text(12), padded("Timing is 120.843339 Percent Accurate "));
  EXPECT_EQ(screen_row_text(17), padded("Proper delay value for this computer is --> 993"));
  EXPECT_EQ(read_file_bytes(CONFIG_FILE_NAME), "993");
}

}  // namespace
