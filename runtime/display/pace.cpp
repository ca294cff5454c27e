// Frame pacing: the DS's own rate, 60 frames a second with a picture rate,
// or uncapped pictures; locked to the refresh when the picture rate is a
// whole multiple of 60 matching it. Turbo shows one picture in 20.
#include "pace.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "machine/audio.h"
#include "platform/sdl3_time.h"

namespace {

constexpr double k60Ns = 1e9 / 60.0;
constexpr u64 kGiveUpNs = 100000000;  // behind by more: the lost time is given up
constexpr u64 kLateLogNs = 50000000;
constexpr u64 kLockCheckFrames = 120;
constexpr double kLockHold = 0.8;
constexpr double kLockSmooth = 0.05;
constexpr u64 kTurboPicture = 20;

bool sdl_set_swap(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }
int sdl_swap() { return SDL_GL_GetSwapInterval(); }

// The present and set_title entries may be null and are tested before use; the others are called
// untested, so a replacement host has to fill them in.
PaceHost g_host = pace_default_host();
PaceState g;

std::string rom_name() {
  std::string const& rom = g_cfg.rom;
  size_t cut = rom.find_last_of("/\\");
  return cut == std::string::npos ? rom : rom.substr(cut + 1);
}

double ms(double ns) { return ns / 1e6; }

void present() {
  if (g_host.present) g_host.present();
  ++g.run_pictures;
  ++g.title_pictures;
}

// The clock is far past the deadline: restart the schedule from now.
bool gave_up(u64 now) {
  // The comparison comes first because the times are unsigned: with the deadline still ahead, the
  // subtraction would wrap to a huge value.
  if (now > g.next_ns && now - g.next_ns > kGiveUpNs) {
    g.next_ns = now;
    return true;
  }
  return false;
}

void wait_until(u64 when) {
  if (g_host.now() < when) g_host.sleep_until(when);
}

void pace_locked() {
  // Starts at 1 because the drawn frame's own present counts as the first. With locked = 2, one
  // more present fills the second refresh.
  for (int i = 1; i < g.locked; ++i) present();
  u64 now = g_host.now();
  // A running average in which each new interval weighs 5%: an average of 16 ms followed by a 20
  // ms frame becomes 16.2 ms.
  g.locked_avg_ns += kLockSmooth * (static_cast<double>(now - g.locked_last_ns) - g.locked_avg_ns);
  g.locked_last_ns = now;
  if (++g.locked_frames > kLockCheckFrames && g.locked_avg_ns < kLockHold * g.frame_ns) {
    nds_note("display: the vertical sync does not hold the frames (%.2f ms each): the clock keeps the pace",
             ms(g.locked_avg_ns));
    g.locked = 0;
    // The deadline does not move while the refresh keeps the pace, so it has to be set to now
    // before pace_clock takes over with the next frame.
    g.next_ns = now;
  }
}

void pace_clock(bool drawn) {
  u64 start = g_host.now();
  // The deadline advances from the previous deadline, not from now, so a slightly late frame is
  // made up by a shorter wait and the rate does not drift.
  g.next_ns += static_cast<u64>(g.frame_ns);
  if (gave_up(start)) return;
  if (!drawn || (g.fps == 0 && !g.vsync)) {
    wait_until(g.next_ns);
  } else if (g.fps == 0) {
    // each present waits for a refresh
    while (g_host.now() + g.refresh_ns / 2 < static_cast<double>(g.next_ns)) {
      present();
      if (gave_up(g_host.now())) return;
    }
  } else if (g.fps < 0) {
    while (g_host.now() < g.next_ns) {
      present();
      if (gave_up(g_host.now())) return;
    }
  } else {
    double at = static_cast<double>(start) + g.picture_ns;
    // Half a picture must remain after each extra one, or it would crowd the next frame's. At 180
    // pictures a second and a deadline 16.7 ms away, extras go out at 5.6 and 11.1 ms; the one at
    // 16.7 ms is dropped.
    while (at + g.picture_ns / 2 <= static_cast<double>(g.next_ns)) {
      wait_until(static_cast<u64>(at));
      present();
      if (gave_up(g_host.now())) return;
      at += g.picture_ns;
    }
    wait_until(g.next_ns);
  }
}

void check_late(u64 start) {
  u64 now = g_host.now();
  // Startup frames are not judged. pace_frame_start tests run_frames + 1 for the same limit
  // because it runs before the count goes up.
  if (g.run_frames >= 62) {
    u64 since = now - g.left_ns;
    if (static_cast<double>(since) > 1.5 * g.frame_ns) {
      ++g.late_frames;
      g.late_worst_ns = std::max(g.late_worst_ns, since);
      if (since > kLateLogNs)
        nds_note(
            "display: a frame %.1f ms after the one before (the game's run of it %.1f ms, the picture's %.1f "
            "ms)",
            ms(since), ms(static_cast<double>(start - g.left_ns)), ms(static_cast<double>(now - start)));
    }
  }
  // Stamped after the waiting, so the next interval runs from frame end to frame end and the
  // game's share of it starts here.
  g.left_ns = now;
}

void update_title(int scale) {
  if (!g_cfg.title.empty() || !g_host.set_title) return;
  u64 now = g_host.now();
  if (now - g.title_ns < 1000000000ull) return;
  // Divides by the time really elapsed, which can be well over a second after a stall.
  double secs = static_cast<double>(now - g.title_ns) / 1e9;
  char text[512];
  std::snprintf(text, sizeof text, "zembla - %s  |  %dx  |  %.1f frames/s, %.0f pictures/s",
                rom_name().c_str(), scale, static_cast<double>(g.title_frames) / secs,
                static_cast<double>(g.title_pictures) / secs);
  g_host.set_title(text);
  g.title_ns = now;
  g.title_frames = 0;
  g.title_pictures = 0;
}

}  // namespace

PaceHost pace_default_host() {
  return {SDL_GetTicksNS, sdl_wait_until_ns, nullptr, sdl_set_swap, sdl_swap, audio_set_speed, nullptr};
}

void pace_set_host(PaceHost const& host) { g_host = host; }
PaceHost const& pace_host() { return g_host; }

PaceState const& pace_state() { return g; }

void pace_reset() { g = PaceState{}; }
void pace_set_state(PaceState const& state) { g = state; }

// Works in three steps: choose the frame length and whether vertical sync is wanted, ask the
// driver for it, then fall back to the clock if it is refused. It calls the host's functions, so
// the host must be set before. Turbo and the run's counters are kept.
void pace_set(float hz, int fps, int vsync, bool low_latency, char const* renderer) {
  g.shown = true;
  g.fps = fps;
  g.vsync_mode = vsync;
  g.low_latency = low_latency;
  g.refresh_hz = hz > 0.0f ? hz : 0.0f;
  g.refresh_ns = hz > 0.0f ? 1e9 / hz : kDsFrameNs;
  g.frame_ns = kDsFrameNs;
  g.picture_ns = 0.0;
  g.locked = 0;
  bool wanted;
  if (fps == 0) {
    wanted = hz >= 50.0f;
  } else if (fps < 0) {
    wanted = false;
  } else {
    g.frame_ns = k60Ns;
    g.picture_ns = 1e9 / fps;
    // Only a whole number of refreshes per 60 Hz game frame keeps the game
    // at 60 frames a second; any other matching rate is paced by the clock.
    if (hz > 0.0f && fps % 60 == 0 &&
        std::abs(hz - static_cast<float>(fps)) < 0.01f * static_cast<float>(fps)) {
      g.locked = fps / 60;
      // The game follows the real refresh: 120 pictures on a 119.88 Hz display lock at 2
      // refreshes, a frame of about 16.68 ms.
      g.frame_ns = g.locked * 1e9 / hz;
      wanted = true;
    } else {
      // Vertical sync on a display no faster than the picture rate would hold pictures back, so
      // automatic mode goes without it.
      wanted = hz > static_cast<float>(fps);
    }
  }

  bool ask = vsync == 1 || (vsync == 0 && wanted);
  g.vsync = ask && g_host.set_swap(1);
  if (!g.vsync) {
    g_host.set_swap(0);
    // A lock uses the refresh as its clock, so without vertical sync it is dropped and the frame
    // length returns to exactly 1/60 s.
    if (g.locked) {
      g.locked = 0;
      g.frame_ns = k60Ns;
    }
    if (g_host.swap() != 0)
      nds_note(
          "display: the driver keeps the vertical sync on (its settings, not zembla's): at most %.0f "
          "pictures a second",
          static_cast<double>(hz));
  } else if (g.turbo) {
    // The request above showed that vertical sync is available. It is switched off again for turbo
    // while g.vsync stays true, which tells display_set_turbo to restore it later.
    g_host.set_swap(0);
  }

  // Sound has to run at the game's speed: 1 at the DS's pace, slightly more when frames are
  // shorter than the DS's.
  g_host.set_speed(kDsFrameNs / g.frame_ns);

  char how[160];
  char const* with = g.vsync ? "with the vertical sync" : "without the vertical sync";
  if (fps == 0)
    std::snprintf(how, sizeof how, "the DS's pace, %s", g.vsync ? "with the vertical sync" : "by the clock");
  else if (fps < 0)
    std::snprintf(how, sizeof how, "the DS's pace by the clock, pictures uncapped");
  else if (g.locked)
    std::snprintf(how, sizeof how,
                  "the game at %.2f frames a second, %d refresh%s each, the vertical sync the clock",
                  1e9 / g.frame_ns, g.locked, g.locked >= 2 ? "es" : "");
  else
    std::snprintf(how, sizeof how, "the game at 60 frames a second, %d pictures a second by the clock, %s",
                  fps, with);
  nds_note("display: %s, %.2f Hz, %s%s%s", renderer ? renderer : "", static_cast<double>(hz), how,
           vsync == 1   ? ", the vertical sync always"
           : vsync == 2 ? ", the vertical sync never"
                        : "",
           low_latency ? ", low latency" : "");

  u64 now = g_host.now();
  g.locked_last_ns = g.next_ns = now;
  // Starting the average at the expected length keeps the lock check from judging a value that has
  // not settled.
  g.locked_avg_ns = g.frame_ns;
  g.locked_frames = 0;
}

void pace_start() {
  u64 now = g_host.now();
  g.title_ns = g.run_ns = g.left_ns = now;
  g.title_frames = g.title_pictures = 0;
}

u64 pace_frame_start() {
  u64 now = g_host.now();
  // the game's run of a frame; turbo frames do not update left_ns
  if (g.run_frames + 1 >= 62 && !g.turbo) g.run_worst_ns = std::max(g.run_worst_ns, now - g.left_ns);
  return now;
}

bool pace_turbo_skip() {
  if (!g.turbo) return false;
  ++g.turbo_frames;
  // True for 19 calls and false on the 20th. Each call counts a frame, so it must be made once per
  // frame.
  return g.turbo_frames % kTurboPicture != 0;
}

void pace_present() { present(); }

void pace_frame_end(u64 start, int scale, bool drawn) {
  // The baseline for the closing statistics is taken at the 60th frame, which leaves startup out.
  if (++g.run_frames == 60) {
    g.run_ns = g_host.now();
    g.steady_pictures = g.run_pictures;
  }
  ++g.title_frames;
  // Turbo skips all waiting and the lateness check, so left_ns and next_ns go stale until
  // display_set_turbo restarts them.
  if (g.turbo) return;
  if (g.locked && drawn)
    pace_locked();
  else
    pace_clock(drawn);
  check_late(start);
  update_title(scale);
}

void pace_close() {
  // Also keeps the unsigned subtraction of 60 below from wrapping.
  if (!g.shown || g.run_frames <= 60) return;
  double secs = static_cast<double>(g_host.now() - g.run_ns) / 1e9;
  if (secs <= 0) secs = 1e-9;
  u64 frames = g.run_frames - 60, pictures = g.run_pictures - g.steady_pictures;
  nds_note(
      "display: %llu frames and %llu pictures in %.1f s after the first 60 frames: %.2f frames and %.1f "
      "pictures a second",
      static_cast<unsigned long long>(frames), static_cast<unsigned long long>(pictures), secs,
      static_cast<double>(frames) / secs, static_cast<double>(pictures) / secs);
  nds_note(
      "display: %llu frames late (1.5 frames or more after the one before; the longest %.1f ms); the game's "
      "longest frame %.1f ms",
      static_cast<unsigned long long>(g.late_frames), ms(static_cast<double>(g.late_worst_ns)),
      ms(static_cast<double>(g.run_worst_ns)));
}

// Foretells the next pace_turbo_skip without counting, hence the + 1; it has to be asked before
// that call.
bool pace_picture_due() { return !g.turbo || (g.turbo_frames + 1) % kTurboPicture == 0; }

void display_set_turbo(bool on) {
  if (on == g.turbo) return;
  g.turbo = on;
  if (g.vsync) g_host.set_swap(on ? 0 : 1);
  if (!on && g.shown) {
    u64 now = g_host.now();
    // Otherwise the whole turbo stretch would look like one late frame. The run counts restart
    // too, so the closing statistics cover only what follows the last turbo.
    g.left_ns = g.locked_last_ns = g.next_ns = now;
    g.run_worst_ns = g.late_worst_ns = g.late_frames = 0;
    g.steady_pictures = g.run_pictures = g.run_frames = 0;
  }
}

bool display_turbo() { return g.turbo; }
