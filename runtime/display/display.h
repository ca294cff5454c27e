// The window: an SDL window with an OpenGL 4.5 core context, host input,
// the composition and presentation of both screens, frame pacing and
// screenshots.
#pragma once

#include <string>
#include <vector>

#include "compose.h"
#include "machine/nds.h"
#include "pace.h"

struct SDL_Window;
union SDL_Event;

struct DisplaySettings {
  i32 scale = 0;  // 0 automatic (follows the window), 1..6
  NdsLayout layout = kLayoutStacked;
  i32 fps = 0;  // 0 the DS's pace, negative uncapped, positive pictures a second
  bool fullscreen = false;
  bool low_latency = false;  // wait for the GPU after every present
  i32 filter = 0;            // 0 sharp, 1 bilinear, 2 bicubic, 3 soft
  i32 vsync = 0;             // 0 automatic, 1 always, 2 never
};

// The options bar's way in: event sees every SDL event but a quit request
// first and returns true when it consumed it; draw is called with the
// window's pixel size after each picture is drawn, before it is shown.
struct DisplayHooks {
  bool (*event)(SDL_Event* event) = nullptr;
  void (*draw)(int w, int h) = nullptr;
};

// Opens SDL video, the window and the GL context and builds the programs;
// show false opens a hidden window for screenshots only. False after one
// log line saying why.
bool display_open(bool show);
// One host frame of a windowed run; false when the run is to end (a quit
// request, or Esc not consumed).
bool display_frame();
// Logs the run's frame statistics; the window stays until the process ends.
void display_close();

// The pending change if one is queued, else the settings in force.
DisplaySettings const& display_settings();
// Queues the whole record; applied by the next display_frame (or the open).
void display_change(DisplaySettings const& settings);
char const* display_filter_name(int filter);
char const* display_layout_name(NdsLayout layout);

void display_set_hooks(DisplayHooks const& hooks);
void display_set_fx(DisplayFx const& fx);
DisplayFx const* display_fx();
// Replaces the set of exact texture hashes whose polygons are not drawn
// (empty: everything is drawn); the texture packs read it.
void display_set_texture_hidden(std::vector<u64> const& hashes);
std::vector<u64> const& display_texture_hidden();
// Replaces the texture-pack folders (also those of the port option
// "tex-pack"), the first winning; the pictures loaded from packs are
// dropped and the folders scanned again.
void display_set_texture_packs(std::vector<std::string> const& folders);

// Whether the coming display_frame will draw a picture (turbo draws one
// frame in 20).
bool display_picture_due();

// A screen's rectangle in window pixels (screen 0 upper, 1 lower; only bit
// 0 counts); false when no window is shown or the layout hides the screen.
bool display_screen_rect(int screen, float* x, float* y, float* w, float* h);
// Rows reserved above the screens (negative counts as 0).
void display_set_top_margin(int rows);
// The shown window, null when none is.
SDL_Window* display_window();

// Writes the 256 x 384 DS-resolution picture of both screens (upper screen
// first) to path, which ends in ".png"; in a shown window also asks for
// the window and picture captures of the next drawn frame.
void display_shot(std::string const& path);
// The current 3D picture in DS pixel format, 256 x 192 words top row first
// (bits 0-17 RGB666, 18-22 alpha); false when there is no GL context.
bool display_read3d(u32* out);
// A capture's file name beside a screenshot: path without its ".png" (only
// that suffix is taken off) followed by tail.
std::string display_capture_path(std::string const& path, char const* tail);
