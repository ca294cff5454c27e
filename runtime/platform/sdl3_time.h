// SDL3's nanosecond clock and precise delay, which SDL2 lacks, on the
// monotonic clock of Linux; and the absolute-deadline wait that the frame
// pacing is built on.
#pragma once

#include <SDL2/SDL_stdinc.h>

// Nanoseconds of CLOCK_MONOTONIC. SDL3 counts from SDL_Init; callers here
// only compare readings, and readings are also the deadlines of
// sdl_wait_until_ns.
Uint64 SDL_GetTicksNS();
// Waits ns nanoseconds without spinning.
void SDL_DelayPrecise(Uint64 ns);
// Waits until SDL_GetTicksNS() reaches deadline (at once when it has): one
// clock_nanosleep on the absolute deadline, so a late wake-up is not added
// to the next wait and a signal does not shorten it.
void sdl_wait_until_ns(Uint64 deadline);
