// Scene files for the 2D engines and the 3D renderer: register, VRAM,
// palette and OAM contents (and a 3D frame job) set up without a CPU, then
// one frame drawn and composed as a screenshot.
#pragma once

#include <string>
#include <vector>

#include "machine/nds.h"
#include "video/gx.h"

// The machine's video state back to a clean start: registers of both
// engines cleared, POWCNT1 with both engines on and A on top, palette, OAM
// and VRAM zeroed, every bank unmapped, and an invalid 3D job.
void scene_reset();

// The 3D frame job the scene's 3D commands built (scenes3d/README): valid
// once any of them ran, polygons ordered as the geometry engine orders them.
Render3dJob& scene_job();

// Runs the commands of a scene file and draws the frame that follows them.
// Returns an empty string, or what went wrong (file and line).
std::string scene_run(std::string const& file);
// Runs scene commands given as text (lines), without drawing.
std::string scene_commands(std::string const& text);
// One frame as the line events draw it: reference points reloaded, then
// lines 0..191 of both engines.
void scene_draw();

// Decoded picture: w x h RGB bytes.
struct Picture {
  int w = 0, h = 0;
  std::vector<u8> rgb;
};
bool picture_load(std::string const& path, Picture& out);
// FNV-1a 64 of the decoded pixels.
u64 picture_hash(Picture const& p);
// A zlib-compressed PNG (for the checked-in goldens).
bool picture_save_compressed(std::string const& path, Picture const& p);
// Where got differs from want: the same pixels dimmed to grey, the others
// bright red.
bool picture_save_diff(std::string const& path, Picture const& got, Picture const& want);

// The scene files of a folder: their names without ".txt", sorted.
std::vector<std::string> scene_names(std::string const& dir);

// Directory for test output files (created on demand).
std::string test_out_dir();

// ARM9 VRAM stores through the bank mapping (all banks of the page).
void scene_vram8(u32 address, u32 value);
void scene_vram16(u32 address, u32 value);
