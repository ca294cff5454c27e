// The DS 3D picture of one frame job, drawn with OpenGL 4.5 core into a
// render target at an integer scale: texel decoding, shading, alpha test,
// depth, translucency, shadow volumes, fog and the game layer's light are
// carried by the shaders. Main thread, with the display's context current.
#pragma once

#include "video/gx.h"

// One render target of 256 s x 192 s pixels.
struct GlTarget {
  u32 fbo = 0;        // color_tex, attr_tex (colour attachments 0, 1), depth_tex
  u32 color_tex = 0;  // RGBA8: RGB 6-bit values / 63, alpha = DS alpha / 31
  u32 attr_tex = 0;   // RGBA8: r = the pixel's fog flag
  u32 depth_tex = 0;  // DEPTH32F_STENCIL8: depth 0..1, stencil for shadows
  u32 fog_fbo = 0;    // fog_tex
  u32 fog_tex = 0;    // RGBA8: the fogged colour
  i32 scale = 0;
  bool complete = false;  // both framebuffers complete
};

// Builds the polygon, fog and light programs, the vertex layout and the
// buffers. False when the polygon or the fog program cannot be built; a
// light program that cannot be built only leaves the light pass out.
bool render_init();
// (Re)creates the target at scale s; nothing when it exists at that scale.
void render_target(GlTarget& t, int s);
// Renders the job into the target; returns the texture to show (fog_tex
// when fog ran, else color_tex), or 0 when the target is not complete and
// nothing was drawn.
u32 render_draw(Render3dJob const& job, GlTarget& t);

// Texture replacements, as the texture-pack module answers them. lookup
// returns a GL texture drawn in place of the DS texture, 0 for none, or -1
// when the texture's polygons are hidden; it sets *tint to 0x00BBGGRR
// (0xFFFFFF: none). Without packs installed every texture comes from VRAM.
struct RenderPacks {
  bool (*active)() = nullptr;
  int (*lookup)(Render3dJob const& job, u32 tex_param, u32 pltt_base, u32* tint) = nullptr;
};
void render_set_packs(RenderPacks const& packs);
