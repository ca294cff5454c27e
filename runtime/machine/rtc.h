// The real-time clock's serial register 0x04000138 of the ARM7.
#pragma once

#include "nds.h"

// Back to the fixed date; the time restarts from DS time 0 (headless) or the
// host's time of day (windowed).
void rtc_reset();
void rtc_write(u16 value);
u16 rtc_read();
