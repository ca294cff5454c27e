// The two GPU passes of every drawn frame: the compose pass builds the
// picture (both DS screens stacked, upper first, at the picture scale) from
// the 2D engines' output words and the 3D picture, with the DS's blending
// and brightness and the light effect; the output pass draws the picture
// into the window with the layout, the scale and the filter.
#pragma once

#include "machine/nds.h"

// The light effect the game layer sets every frame.
struct DisplayFx {
  i32 kind = 0;    // 0 none, 2 fire; other values draw nothing
  float time = 0;  // seconds
  float level = 0;
  float pulse = 0;
  float flash = 0;
  float heat = 0;
  float phase = 0;
  bool debug = false;  // read by the 3D renderer's light pass
};

// Compiles and links a GLSL program; 0 on failure, with the log.
u32 gl_program(char const* vertex, char const* fragment);
// The GLSL light block: the uniforms u_fx_kind, u_fx, u_fx2 and
// vec3 fx_light(vec2 q), q in DS pixels of a screen (y down).
char const* display_fx_glsl();
// The vertex shader of a full-screen triangle drawn from the vertex index.
char const* display_fullscreen_glsl();

// Builds both programs, the words texture and the empty vertex array
// (once; later calls return the first result). Needs the GL context.
bool compose_init();

// The picture target at scale s (RGBA8, 256 s x 384 s, linear, clamp to
// edge), recreated only when s changes.
struct PicTarget {
  u32 tex = 0, fbo = 0;
  i32 scale = 0;
};
// A picture composed in blocks gets its block pass when first read: here,
// or in compose_output.
PicTarget const& compose_pic_target(int s);
// The same for reading only: the picture stays known as one in blocks.
PicTarget const& compose_pic_read(int s);
// The picture target's texture at scale s, for compose_output.
u32 compose_pic_tex(int s);

// Uploads the words of both screens: 256 x 384 pixels of two words, the
// upper screen's 192 rows first.
void compose_upload(u32 const* words);
// Whether a word of engine A's screen (upper when a_on_top) uploaded last
// asks for the 3D picture.
bool compose_wants_3d(bool a_on_top);
// The compose pass into the picture target at scale s; tex3d is engine A's
// 3D colour (256 s x 192 s, rows bottom first, DS alpha in A), 0 for none.
void compose_draw(int s, bool a_on_top, DisplayFx const& fx, u32 tex3d);
// The output pass into framebuffer fbo (0: the window) of W x H pixels:
// the picture at scale s in the layout's rectangle (x, y, w, h with y
// down, as layout_rect gives it), black around it.
void compose_output(u32 fbo, int W, int H, int layout, float x, float y, float w, float h, int s, int filter,
                    u32 pic_tex);
// The transparent 3D picture composed when a frame has none to show.
u32 compose_blank3d();
