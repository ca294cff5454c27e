// The judge hook: a timing offset applied where the game grades a tap, the
// recent tap deltas and the grade counts for the calibration window.
#pragma once

#include "cpu/arm.h"

namespace ryx {

// Kept taps and the counts since the last reset.
struct TimingStats {
  i32 taps = 0;        // deltas kept (0..200)
  double mean = 0;     // frames; 0 without taps
  double spread = 0;   // population standard deviation; 0 without taps
  i32 hist[17] = {};   // deltas -8..+8 at delta + 8; beyond count at the ends
  u32 judged[4] = {};  // "300", "100", "50", miss
};

// The offset in frames, clamped to -8..+8: a positive offset makes every
// tap count that many frames earlier.
void set_offset(int frames);
int offset();
TimingStats timing_stats();
// Forgets the taps and the counts; the offset stays.
void timing_reset();
// Once, at the layer's start: the "offset" and "timing-log" port keys, and
// the line naming the address to hook when this build has no hook point.
void timing_options();

// The hook on the game's judge routine (r0 the note, r1 the tap's song
// frame, the grade back in r0); installed before main on every game's judge
// address.
void judge(ArmContext& ctx, ArmFn body);
// The hook found a hook point in this build.
bool timing_hooked();

}  // namespace ryx
