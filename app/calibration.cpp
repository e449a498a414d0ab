// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/calibration.h"

#include <algorithm>
#include <cstdint>

#include "app/config_file.h"
#include "morse/speaker.h"
#include "platform/clock/clock.h"
#include "platform/console/console.h"
#include "platform/pc.h"
#include "platform/process/interrupt.h"
#include "platform/process/process.h"

namespace {

constexpr uint16_t kToneHz = 21;
constexpr uint16_t kToneTicks = 30000;
constexpr double kTickMs = 1.0;  // one tick is meant to last one millisecond
constexpr double kExpectedMs = kToneTicks * kTickMs;
constexpr int64_t kMostPasses = 65536;   // a delay count of 0, counted unsigned

// Rows 1-11: the notice, then the text position rests at the start of row 12.
constexpr const char* kNotice =
    "\n"
    "\n"
    "\n"
    "\n"
    "                      This tone will last for 30 seconds.    \n"
    "\n"
    "                      This could take a minute or two on a   \n"
    "                      slower pc, so please be patient......  \n"
    "\n"
    "\n"
    "\n";

// The passes one tick of the tone really ran: the loop counts delay_count as
// unsigned, and 0 as 65536.
double tone_passes(int16_t delay_count) {
  const auto passes = static_cast<uint16_t>(delay_count);
  return passes == 0 ? static_cast<double>(kMostPasses) : passes;
}

// The passes that make one tick last a millisecond: the passes the tone ran
// x (1 / ratio), cut toward zero, at least 1 (a 0 would count 65536 passes)
// and at most 65536, the most a tick can count; its low 16 bits read as
// signed, as the file has always held them (65536 as 0). Beyond 65536 the
// low bits alone would name a count far too small (74474 would be 8938 and
// key eight times too fast): a computer on which even 65536 passes take
// less than a millisecond gets the longest tick there is, and the next
// calibration, starting from it, keeps it.
// Pre: ratio > 0. The product stays far inside 64 bits: passes <= 65536 and
// ratio >= 1/30000 for any measurable time.
int16_t corrected_delay(int16_t delay_count, float ratio) {
  const double product = tone_passes(delay_count) * (1.0 / static_cast<double>(ratio));
  const int64_t whole = std::clamp<int64_t>(static_cast<int64_t>(product), 1, kMostPasses);
  return static_cast<int16_t>(static_cast<uint16_t>(whole));
}

}  // namespace

void timing_calibration(RunState& run) {
  con_text_background(1);
  con_clear_screen();
  con_text_colour(15);
  con_write(kNotice);

  // Nothing but the tone between the two clock readings.
  // Nothing cuts the tone short: a break or hang-up during it ends the
  // program when it is over, before anything is shown or written.
  uint32_t t1 = 0;
  const uint32_t t0 = clock_ms();
  {
    InterruptHold hold;
    timed_tone(kToneHz, kToneTicks, static_cast<uint16_t>(run.delay_count));  // counted unsigned
    t1 = clock_ms();
  }
  interrupt_poll();
  // The 32-bit difference stays right across a wrap of the millisecond clock.
  const double elapsed_ms = static_cast<double>(static_cast<uint32_t>(t1 - t0));
  speaker_off();

  con_printf("\t%f", elapsed_ms);
  // Stored in single precision before use; both results below come from it.
  const float ratio = static_cast<float>(elapsed_ms / kExpectedMs);
  con_write("\nTiming is ");
  con_printf("%f Percent Accurate ", 100.0 * static_cast<double>(ratio));
  con_write("\n\nAccuracy should be within 1 percent for proper\nRTTY operation.\n\n");

  if (ratio > 0.0f) {
    run.delay_count = corrected_delay(run.delay_count, ratio);
    con_printf("Proper delay value for this computer is --> %d", static_cast<int>(run.delay_count));
    con_write("\n");
    con_write("Restart now to use the new delay value ......... \n");
    config_file_save(run.delay_count);  // a failed write keeps the old file and is not reported
  } else {
    // The whole tone fell within one step of the clock: no delay count can be
    // worked out from it, so the file keeps what it holds.
    con_write("Proper delay value cannot be computed: the tone took no measurable time.\n");
  }
  program_exit(1);
}
