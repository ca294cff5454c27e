// What the options bar's items do, as plain functions: each changes its
// record or setting at once and rewrites settings.ini. Display items queue
// a changed copy of the display settings, taken at the next frame.
#pragma once

#include <string>

#include "game/core/ryx_timing.h"

namespace ryx {

// One DS frame in milliseconds.
constexpr double kFrameMs = 16.715113113088144;

void ui_set_scale(int scale);
void ui_set_layout(int layout);
void ui_set_fps(int fps);  // 0 the DS's pace, -1 uncapped
void ui_set_vsync(int vsync);
void ui_set_filter(int filter);
void ui_flip_fullscreen();
void ui_flip_low_latency();

// Volume in percent: the output gain, the custom's HD audio after it.
void ui_set_volume(int percent);
int ui_volume();
void ui_set_offset(int frames);
// Latency in frames, taken to the nearest half frame.
void ui_set_latency(double frames);

// The slider formats: "%+d frames (%+.0f ms)" and "%.1f frames (%.0f ms)"
// with the milliseconds of the value in force, the first % kept for ImGui.
std::string ui_offset_format(int frames);
std::string ui_latency_format(double frames);

// The calibration window's suggestion from the tap statistics.
struct Suggestion {
  int offset = 0;          // the mean rounded to whole frames, clamped to -8..+8
  bool enough = false;     // 20 taps or more
  bool can_apply = false;  // enough, and not the offset in force
};
Suggestion ui_suggestion(TimingStats const& stats, int current);
// Apply: the suggested offset, saved.
void ui_apply_suggestion(TimingStats const& stats);

// Hit-key capture for slot 0..3 (-1 none): the next key press becomes the
// slot's key (Escape cancels).
void ui_capture_start(int slot);
int ui_capture_slot();
// A key press during a capture; true when a capture took it.
bool ui_capture_key(int scancode);
void ui_clear_key(int slot);

// Game menu: a synthetic F12 press (the display's screenshot), a quit
// request, the output folder in the system's file manager.
void ui_screenshot();
void ui_quit();
std::string ui_save_folder();
void ui_open_save_folder();
void ui_flip_unlock_all();

}  // namespace ryx
