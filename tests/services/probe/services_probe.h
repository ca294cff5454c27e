// A stand-in for a product-layer feature: a library of its own that reaches
// the runtime only through the services the product layer is written
// against (guest memory, logging, the run configuration, frame input, audio,
// the display, OpenGL) and the platform layer. A service that goes missing,
// is renamed or changes its signature breaks this library's build.
#pragma once

#include <string>
#include <vector>

#include "cpu/arm.h"

struct NdsInput;
struct SDL_Window;

// The address of every service, so that each one must link.
std::vector<void const*> probe_services();

// A little-endian word of guest main RAM at a guest address; 0 outside
// main RAM. Writing outside it does nothing.
u32 probe_read_main32(u32 guest);
void probe_write_main32(u32 guest, u32 value);
// A byte of the data TCM at an achievement address (0x1000000 up); false
// while the address lies past the TCM's current size.
bool probe_read_dtcm(u32 address, u8* out);

// A log line with the feature's prefix and outside text as an argument.
void probe_note(char const* outside_text);

// The run configuration as the customs code reads and writes it.
std::string probe_config_line();                   // "rom|out|save|window"
std::vector<std::string> probe_forwarded_ports();  // "--port", then NAME=VALUE or the bare NAME, in order
bool probe_port(char const* name, std::string* value);
void probe_end_run_at(u64 vblank);

// Supplies one frame of input: the whole record cleared, then a stylus
// touch at (x, y).
void probe_touch(NdsInput& in, i32 x, i32 y);

// Audio as the HD-audio code reads it.
float probe_audio(double* ratio, double* queued_seconds);
void probe_mute(u32 mask);

// The display as the customs screens and the window fix use it.
SDL_Window* probe_window();
bool probe_fullscreen();
void probe_turbo(bool on);
bool probe_screen(int screen, float rect[4]);
