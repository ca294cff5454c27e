// Frame pacing, turbo and the frame statistics of the shown window: how
// long each host frame lasts and how many pictures it presents. The clock,
// the waits, the present and the swap interval come through PaceHost so
// that tests can run the pacing on a clock of their own.
#pragma once

#include "machine/nds.h"

// One DS frame: 1,120,380 cycles at 67,027,964 Hz.
constexpr double kDsFrameNs = 16715113.113088144;

struct PaceHost {
  u64 (*now)();                     // monotonic clock, ns
  void (*sleep_until)(u64 when);    // precise wait for that clock reading
  void (*present)();                // draws and presents one picture
  bool (*set_swap)(int interval);   // true when the driver took it
  int (*swap)();                    // the swap interval the driver reports
  void (*set_speed)(double speed);  // audio playback speed
  void (*set_title)(char const* title);
};
// The host in force; the default one is SDL's clock, clock_nanosleep,
// SDL_GL swap intervals and audio_set_speed, with no present and no title.
void pace_set_host(PaceHost const& host);
PaceHost const& pace_host();
PaceHost pace_default_host();

struct PaceState {
  float refresh_hz;   // 0 when unknown
  double refresh_ns;  // one refresh (one DS frame when unknown)
  double frame_ns;    // one game frame
  double picture_ns;  // one picture in the picture-rate mode, else 0
  i32 locked;         // refreshes per game frame while locked, else 0
  bool vsync;         // the swap interval is 1
  i32 fps;            // the settings the pace was set with
  i32 vsync_mode;
  bool low_latency;
  bool shown;  // the pace was set: a shown window
  u64 locked_last_ns;
  double locked_avg_ns;
  u64 locked_frames;  // locked frames since the pace was set
  u64 next_ns;        // deadline of the current game frame
  u64 left_ns;        // end of the previous host frame
  bool turbo;
  u64 turbo_frames;
  u64 run_frames, run_pictures, steady_pictures, run_ns;
  u64 run_worst_ns;
  u64 late_frames, late_worst_ns;
  u64 title_ns, title_frames, title_pictures;
};
PaceState const& pace_state();
// Tests: all state back to the start, or to a copy taken before.
void pace_reset();
void pace_set_state(PaceState const& state);

// Sets the pace for a display refreshing at hz (0 when unknown) from the
// display settings; renderer names the GL renderer in the log line.
void pace_set(float hz, int fps, int vsync, bool low_latency, char const* renderer);
// Starts the run and title clocks (the window has just opened).
void pace_start();

// One host frame, in this order: pace_frame_start at its start; then,
// after events, settings and input, pace_turbo_skip (true: the frame ends
// with nothing drawn); pace_present for its first picture (skipped when the
// window shows nothing, minimised); then pace_frame_end with the start and
// the picture scale, and whether a picture was drawn.
u64 pace_frame_start();
bool pace_turbo_skip();
void pace_present();
void pace_frame_end(u64 start, int scale, bool drawn);
// The run's frame statistics into the log.
void pace_close();

bool pace_picture_due();
void display_set_turbo(bool on);
bool display_turbo();
