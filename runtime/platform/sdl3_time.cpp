/*
 * Turns CLOCK_MONOTONIC into a single nanosecond count; relative delays become deadlines on it.
 */
#include "sdl3_time.h"

#include <cerrno>
#include <ctime>

Uint64 SDL_GetTicksNS() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Uint64>(ts.tv_sec) * 1000000000ull + static_cast<Uint64>(ts.tv_nsec);
}

void sdl_wait_until_ns(Uint64 deadline) {
  timespec ts;
  // 1500000000 splits into 1 s and 500000000 ns; tv_nsec must stay below one second.
  ts.tv_sec = static_cast<time_t>(deadline / 1000000000ull);
  ts.tv_nsec = static_cast<long>(deadline % 1000000000ull);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void SDL_DelayPrecise(Uint64 ns) { sdl_wait_until_ns(SDL_GetTicksNS() + ns); }
