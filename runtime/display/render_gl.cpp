// The OpenGL 3D renderer. Polygons of the job become one vertex upload and
// one draw call per run of equal state; the texture and palette VRAM copies
// are uploaded as integer buffer textures and decoded in the fragment
// shader, so no DS texture is converted on the CPU.
#include "render_gl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "compose.h"
#include "display.h"
#include "gl.h"
#include "render_gl_glsl.h"

namespace {

// The layout of the vertex buffer.
struct GlVertex {
  // The vertex shader multiplies x and y by w', so w' must stay above zero; the depth travels
  // beside the position and does not come from clip space.
  float pos[4];  // x, y (DS pixels, y down), depth 0..1, w' = max(w, 1) / 4096
  float col[3];  // 0..31.94
  float tc[2];   // texels
  float wraw;    // the 20.12 w as an integer value
  u32 poly[4];   // POLYGON_ATTR, TEXIMAGE_PARAM, PLTT_BASE, 0
};
// Fourteen 4-byte fields without padding. This size is also the stride given to the vertex array
// in render_init.
static_assert(sizeof(GlVertex) == 56);

// Consecutive polygons drawn with one state.
struct DrawRun {
  // A range of vertices, not of polygons, in the buffer that draw_polygons fills.
  u32 first = 0, count = 0;
  i32 kind = 0;
  u32 pack_tex = 0;
  u32 wrap = 0;  // TEXIMAGE_PARAM bits 16-19 with a pack texture
  u32 tint = 0xFFFFFF;
};

// One answer of the pack lookup: tex below 0 hides the polygon, 0 keeps the VRAM texture, above 0
// is a GL texture name.
struct PackHit {
  int tex;
  u32 tint;
};

// Program 0 means not built. A location of -1 is ignored by the glProgramUniform calls, so a
// uniform absent from a program does no harm.
struct Renderer {
  u32 prog = 0, fog_prog = 0, fx_prog = 0;
  int loc_disp = -1, loc_alpharef = -1, loc_wbuf = -1, loc_toon = -1, loc_hd = -1, loc_tint = -1;
  int fl_disp = -1, fl_wbuf = -1, fl_col = -1, fl_off = -1, fl_table = -1;
  int fx_z = -1, fx_kind = -1, fx_u = -1, fx_u2 = -1;
  u32 vao = 0, empty_vao = 0;
  u32 vbo = 0;
  size_t vbo_cap = 0x100000;
  u32 texbuf = 0, palbuf = 0, textex = 0, paltex = 0;
  bool ready = false;
};
Renderer g;
RenderPacks g_packs;

// Depth range of the frame's opaque polygons, for the light.
float g_near = 2.0f, g_far = -1.0f;

enum Kind : i32 {
  kOpaque = 0,
  kTranslucent = 1,
  kTranslucentDepth = 2,
  kWire = 3,
  kShadowMask = 4,
  kShadow = 5,
  kShadowDepth = 6,
};

// The order of the tests matters: alpha 0 makes a wireframe whatever the mode, and only then does
// mode 3 mean shadow. With mode 3, polygon ID 0 marks the mask. For example 0x001F0030 has alpha
// 31, mode 3 and ID 0, so it is kShadowMask; 0x011F0030 has ID 1 and bit 11 clear, so it is
// kShadow.
i32 poly_kind(GxPoly const& p) {
  u32 alpha = (p.attr >> 16) & 31, mode = (p.attr >> 4) & 3;
  bool depth = (p.attr >> 11) & 1;
  if (alpha == 0) return kWire;
  if (mode == 3) {
    if (((p.attr >> 24) & 63) == 0) return kShadowMask;
    return depth ? kShadowDepth : kShadow;
  }
  if (p.translucent) return depth ? kTranslucentDepth : kTranslucent;
  return kOpaque;
}

// kShadowMask is left out because it writes no colour, kWire because its edges are drawn opaque.
bool blended(i32 kind) {
  return kind == kTranslucent || kind == kTranslucentDepth || kind == kShadow || kind == kShadowDepth;
}

// z on the 24-bit DS depth scale as a depth of 0..1.
float z_depth(double z, bool wbuffer) {
  // The same scale as the polygon shader's depth from v_wraw, so that cleared and drawn depths
  // compare correctly.
  if (wbuffer) return static_cast<float>(z / 16777215.0);
  // Dividing by 512 gives a 15-bit z, which is centred to about -1..1 and then halved to 0..1. z
  // 16777215 gives about 1.00003, just behind the farthest polygon. The fog shader inverts this
  // formula, so the two must change together.
  return static_cast<float>(((z / 512.0 - 16383.0) / 16384.0) * 0.5 + 0.5);
}

void dump_polys(Render3dJob const& job) {
  for (GxPoly const& p : job.polys) {
    std::fprintf(stderr, "poly attr %08X tex %08X pal %04X:", p.attr, p.tex_param, p.pltt_base);
    // Subtracting instead of adding first and count keeps a huge value from wrapping past the
    // test. A polygon out of range is still printed, without vertices.
    if (p.first <= job.verts.size() && p.count <= job.verts.size() - p.first)
      for (u32 i = 0; i < p.count; ++i) {
        GxVertex const& v = job.verts[p.first + i];
        std::fprintf(stderr, " (%d,%d %.3f,%.3f st %.3f,%.3f w %d)", v.ix, v.iy, v.sx, v.sy, v.s, v.t, v.w);
      }
    std::fprintf(stderr, "\n");
  }
}

// Appends one vertex and, with widen, stretches the depth range that draw_light reads later in the
// frame.
void push_vertex(std::vector<GlVertex>& vs, GxVertex const& v, GxPoly const& p, int scale, bool wbuffer,
                 bool widen) {
  GlVertex o;
  // At scale 1 the whole-pixel coordinates are used, so edges fall on the DS pixel grid; larger
  // targets use the fractional ones.
  o.pos[0] = scale == 1 ? static_cast<float>(v.ix) : v.sx;
  o.pos[1] = scale == 1 ? static_cast<float>(v.iy) : v.sy;
  // z / w runs from -1 to 1 and becomes 0..1. For example z 2048 with w 4096 gives 0.75. A w of 0
  // takes the middle, avoiding the division.
  float depth = v.w == 0 ? 0.5f : static_cast<float>(static_cast<double>(v.z) / v.w * 0.5 + 0.5);
  o.pos[2] = depth;
  // Without the floor of 1, a w of 0 would make the whole clip position zero. A w of 4096 is 1.0
  // in 20.12.
  o.pos[3] = static_cast<float>(std::max(v.w, 1)) / 4096.0f;
  o.col[0] = v.r;
  o.col[1] = v.g;
  o.col[2] = v.b;
  o.tc[0] = v.s;
  o.tc[1] = v.t;
  o.wraw = static_cast<float>(v.w);
  o.poly[0] = p.attr;
  o.poly[1] = p.tex_param;
  o.poly[2] = p.pltt_base;
  o.poly[3] = 0;
  vs.push_back(o);
  if (widen) {
    // This must be the depth the fragment shader will write in the same mode, or the light would
    // be placed on another scale than the depth buffer.
    float d = wbuffer ? std::clamp(static_cast<float>(v.w / 16777215.0), 0.0f, 1.0f) : depth;
    g_near = std::min(g_near, d);
    g_far = std::max(g_far, d);
  }
}

// Blending and the depth test off, depth writes on, nothing bound.
void end_pass() {
  gl::glDisablei(GL_BLEND, 0);
  gl::glDisablei(GL_BLEND, 1);
  gl::glDisable(GL_DEPTH_TEST);
  gl::glDepthMask(GL_TRUE);
  gl::glBindVertexArray(0);
  gl::glUseProgram(0);
}

// Works in two steps: first the polygons become vertices and runs on the CPU, then everything is
// uploaded once and the runs are drawn in order. The polygon order of the job is kept throughout,
// since blending and the shadow stencil depend on it.
void draw_polygons(Render3dJob const& job, GlTarget& t) {
  if (std::getenv("ZEMBLA_POLYS")) dump_polys(job);
  // Static so that the allocations are reused from frame to frame; this makes the function unfit
  // for a second thread or for reentry.
  static std::vector<GlVertex> vs;
  static std::vector<DrawRun> runs;
  // Keeps the lookup to one call per texture and palette pair in a frame. It is emptied on each
  // call, so an answer does not outlive its job.
  static std::unordered_map<u64, PackHit> hd_of;
  vs.clear();
  runs.clear();
  hd_of.clear();
  bool packs = g_packs.active && g_packs.lookup && g_packs.active();
  // The range starts inverted, far below near. If no opaque polygon widens it, draw_light finds
  // far not above near and draws nothing.
  g_far = -1.0f;
  g_near = 2.0f;
  bool wbuf = job.wbuffer != 0;
  bool textures = job.disp3dcnt & 1;

  for (GxPoly const& p : job.polys) {
    if (p.first > job.verts.size() || p.count > job.verts.size() - p.first) continue;
    if (p.attr & (1u << 14)) nds_once("render", 1, "3D: the equal depth test (drawn as less)");
    i32 kind = poly_kind(p);
    DrawRun r;
    r.kind = kind;
    if (packs && textures && ((p.tex_param >> 26) & 7) != 0) {
      // Both words are needed, as the same texels with another palette are a different picture.
      u64 key = static_cast<u64>(p.tex_param) << 32 | p.pltt_base;
      auto it = hd_of.find(key);
      if (it == hd_of.end()) {
        PackHit hit{0, 0xFFFFFF};
        hit.tex = g_packs.lookup(job, p.tex_param, p.pltt_base, &hit.tint);
        it = hd_of.emplace(key, hit).first;
      }
      // Leaves before any vertex is pushed, so a hidden polygon does not widen the light's depth
      // range either.
      if (it->second.tex < 0) continue;  // hidden
      if (it->second.tex > 0) {
        r.pack_tex = static_cast<u32>(it->second.tex);
        // Only a pack texture needs the wrap bits in the run, because they become GL texture
        // state. For VRAM textures they travel in each vertex, so polygons with different textures
        // can share one draw call.
        r.wrap = (p.tex_param >> 16) & 15;
        r.tint = it->second.tint;
      }
    }
    r.first = static_cast<u32>(vs.size());
    GxVertex const* v = &job.verts[p.first];
    u32 n = p.count;
    bool widen = kind == kOpaque;
    if (kind == kWire) {
      // Each edge becomes its own pair of points, the modulo closing the outline: 4 vertices give
      // 0-1, 1-2, 2-3, 3-0.
      for (u32 i = 0; i < n; ++i) {
        push_vertex(vs, v[i], p, t.scale, wbuf, widen);
        push_vertex(vs, v[(i + 1) % n], p, t.scale, wbuf, widen);
      }
    } else if (n >= 3) {
      // A fan around vertex 0: a quad gives the triangles 0,1,2 and 0,2,3, six vertices in all.
      // This relies on convex polygons.
      for (u32 i = 2; i < n; ++i) {
        push_vertex(vs, v[0], p, t.scale, wbuf, widen);
        push_vertex(vs, v[i - 1], p, t.scale, wbuf, widen);
        push_vertex(vs, v[i], p, t.scale, wbuf, widen);
      }
    }
    r.count = static_cast<u32>(vs.size()) - r.first;
    // A filled polygon of fewer than three vertices adds nothing and must not split a run.
    if (r.count == 0) continue;
    // Only the last run is a candidate. Merging into an earlier one would change the drawing
    // order.
    DrawRun* last = runs.empty() ? nullptr : &runs.back();
    if (last && last->kind == r.kind && last->pack_tex == r.pack_tex && last->wrap == r.wrap &&
        last->tint == r.tint)
      last->count += r.count;
    else
      runs.push_back(r);
  }
  // No GL state has been touched yet, so the target simply keeps its clear values.
  if (runs.empty()) return;

  size_t bytes = vs.size() * sizeof(GlVertex);
  // Capacity doubles and never shrinks. The first 0x100000 bytes hold 18,724 vertices. The buffer
  // keeps its name when it grows, so the vertex array stays attached to it.
  if (bytes > g.vbo_cap) {
    while (bytes > g.vbo_cap) g.vbo_cap *= 2;
    gl::glNamedBufferData(g.vbo, static_cast<GLsizeiptr>(g.vbo_cap), nullptr, GL_STREAM_DRAW);
  }
  gl::glNamedBufferSubData(g.vbo, 0, static_cast<GLsizeiptr>(bytes), vs.data());
  // A job without a full copy leaves the previous upload in place; the size test also keeps the
  // upload from reading past the job's data.
  if (job.tex.size() >= kGxTexBytes) gl::glNamedBufferSubData(g.texbuf, 0, kGxTexBytes, job.tex.data());
  if (job.pal.size() >= kGxPalBytes) gl::glNamedBufferSubData(g.palbuf, 0, kGxPalBytes, job.pal.data());

  gl::glUseProgram(g.prog);
  gl::glProgramUniform1ui(g.prog, g.loc_disp, job.disp3dcnt);
  gl::glProgramUniform1ui(g.prog, g.loc_alpharef, job.alpha_ref);
  gl::glProgramUniform1ui(g.prog, g.loc_wbuf, job.wbuffer ? 1u : 0u);
  // Copied into 32-bit values because glProgramUniform1uiv reads an array of those.
  u32 toon[32];
  for (int i = 0; i < 32; ++i) toon[i] = job.toon_table[i];
  gl::glProgramUniform1uiv(g.prog, g.loc_toon, 32, toon);
  gl::glBindVertexArray(g.vao);
  gl::glBindTextureUnit(0, g.textex);
  gl::glBindTextureUnit(1, g.paltex);
  gl::glEnable(GL_DEPTH_TEST);
  gl::glDepthFunc(GL_LESS);
  GLint zero = 0;
  // Shadow runs test for stencil 1, so every pixel has to start at 0.
  gl::glClearNamedFramebufferiv(t.fbo, GL_STENCIL, 0, &zero);
  // Colour is mixed by source alpha, while alpha keeps the larger of the two values; GL_MAX
  // ignores the factors.
  gl::glBlendFuncSeparatei(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
  gl::glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_MAX);
  // The fog flag survives only where both the new polygon and the pixel beneath have it: a flag of
  // 1 over 0 leaves 0.
  gl::glBlendEquationSeparatei(1, GL_MIN, GL_MIN);
  bool blending = job.disp3dcnt & 8;

  i32 prev = -1;
  for (DrawRun const& r : runs) {
    if (r.kind == kShadowMask) {
      // A mask right after a shadow begins a new volume, so the old marks go. Masks that follow
      // each other add up in the same stencil.
      if (prev == kShadow || prev == kShadowDepth) gl::glClearNamedFramebufferiv(t.fbo, GL_STENCIL, 0, &zero);
      gl::glEnable(GL_STENCIL_TEST);
      gl::glStencilFunc(GL_ALWAYS, 1, 0xFF);
      // The middle operation is the one for a failed depth test: stencil becomes 1 where the
      // volume lies behind what is already drawn.
      gl::glStencilOp(GL_KEEP, GL_REPLACE, GL_KEEP);
      gl::glColorMaski(0, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      gl::glColorMaski(1, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      gl::glDepthMask(GL_FALSE);
      gl::glDisablei(GL_BLEND, 0);
      gl::glDisablei(GL_BLEND, 1);
      gl::glProgramUniform1i(g.prog, g.loc_hd, 0);
      gl::glDrawArrays(GL_TRIANGLES, static_cast<GLint>(r.first), static_cast<GLsizei>(r.count));
      // The colour masks are restored here because the ordinary runs do not set them. Depth mask
      // and blending are set anew for each of those runs.
      gl::glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      gl::glColorMaski(1, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      gl::glDisable(GL_STENCIL_TEST);
      prev = r.kind;
      continue;
    }
    bool shadow = r.kind == kShadow || r.kind == kShadowDepth;
    if (shadow) {
      gl::glEnable(GL_STENCIL_TEST);
      // The shadow polygon shows only where a mask marked the pixel, and it leaves the marks
      // unchanged.
      gl::glStencilFunc(GL_EQUAL, 1, 0xFF);
      gl::glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    }
    if (blending && blended(r.kind)) {
      gl::glEnablei(GL_BLEND, 0);
      gl::glEnablei(GL_BLEND, 1);
    } else {
      gl::glDisablei(GL_BLEND, 0);
      gl::glDisablei(GL_BLEND, 1);
    }
    // Translucent and shadow polygons without attribute bit 11 leave the depth alone, so later
    // polygons are tested against what lies behind them.
    gl::glDepthMask(r.kind == kTranslucent || r.kind == kShadow ? GL_FALSE : GL_TRUE);
    gl::glProgramUniform1i(g.prog, g.loc_hd, r.pack_tex ? 1 : 0);
    if (r.pack_tex) {
      // Mirroring counts only together with repeat, as in the shader's wrap(). A wrap of 5 (binary
      // 0101) mirrors S and clamps T.
      auto mode = [&r](int repeat, int mirror) -> GLint {
        if (!((r.wrap >> repeat) & 1)) return GL_CLAMP_TO_EDGE;
        return (r.wrap >> mirror) & 1 ? GL_MIRRORED_REPEAT : GL_REPEAT;
      };
      // The wrap mode belongs to the texture object, not to the draw, which is why runs with
      // different wrap bits are not merged.
      gl::glTextureParameteri(r.pack_tex, GL_TEXTURE_WRAP_S, mode(0, 2));
      gl::glTextureParameteri(r.pack_tex, GL_TEXTURE_WRAP_T, mode(1, 3));
      gl::glBindTextureUnit(2, r.pack_tex);
      // Red is the low byte: 0x0080FF gives red 1.0, green about 0.5 and blue 0.
      gl::glProgramUniform4f(g.prog, g.loc_tint, static_cast<float>(r.tint & 0xFF) / 255.0f,
                             static_cast<float>((r.tint >> 8) & 0xFF) / 255.0f,
                             static_cast<float>((r.tint >> 16) & 0xFF) / 255.0f, 1.0f);
    }
    gl::glDrawArrays(r.kind == kWire ? GL_LINES : GL_TRIANGLES, static_cast<GLint>(r.first),
                     static_cast<GLsizei>(r.count));
    if (shadow) gl::glDisable(GL_STENCIL_TEST);
    prev = r.kind;
  }
  end_pass();
}

// The game layer's light over what lies farther than the light's depth.
void draw_light(Render3dJob const& job, GlTarget& t) {
  DisplayFx const* fx = display_fx();
  // The light needs the range that draw_polygons measured, so it has to run after it.
  if (!fx || fx->kind == 0 || !g.fx_prog || !job.valid || !(g_far > g_near)) return;
  // Steps 2% of the range, at least 0.0005, in front of the farthest opaque depth. Near 0.2 and
  // far 0.7 give 0.69, and GL_LESS then lights only pixels whose depth is greater than that. In
  // debug the depth is 0, which covers nearly the whole picture.
  float l = fx->debug ? 0.0f : g_far - std::max((g_far - g_near) * 0.02f, 0.0005f);
  static bool told = false;
  if (!told) {
    told = true;
    nds_note("3D: the port's light at depth %.4f (the opaque polygons %.4f to %.4f)", l, g_near, g_far);
  }
  gl::glUseProgram(g.fx_prog);
  gl::glProgramUniform4f(g.fx_prog, g.fx_z, l, static_cast<float>(t.scale), 0.0f, 0.0f);
  gl::glProgramUniform1i(g.fx_prog, g.fx_kind, fx->kind);
  gl::glProgramUniform4f(g.fx_prog, g.fx_u, fx->time, fx->level, fx->pulse, fx->flash);
  gl::glProgramUniform4f(g.fx_prog, g.fx_u2, fx->heat, fx->phase, 0.0f, 0.0f);
  gl::glEnable(GL_DEPTH_TEST);
  gl::glDepthFunc(GL_LESS);
  gl::glDepthMask(GL_FALSE);
  gl::glEnablei(GL_BLEND, 0);
  // Adds the light to the colour and keeps the pixel's alpha.
  gl::glBlendFuncSeparatei(0, GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
  gl::glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_FUNC_ADD);
  // The light shader has no output for the attribute texture; without the mask undefined values
  // could overwrite the fog flags that draw_fog reads next.
  gl::glColorMaski(1, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  gl::glBindVertexArray(g.empty_vao);
  gl::glDrawArrays(GL_TRIANGLES, 0, 3);
  gl::glColorMaski(1, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  end_pass();
}

// Fog goes to a framebuffer of its own because the shader samples the colour, attribute and depth
// textures, which must not be attached to the target being drawn. The viewport is the one
// render_draw set.
void draw_fog(Render3dJob const& job, GlTarget& t) {
  gl::glBindFramebuffer(GL_FRAMEBUFFER, t.fog_fbo);
  gl::glUseProgram(g.fog_prog);
  gl::glProgramUniform1ui(g.fog_prog, g.fl_disp, job.disp3dcnt);
  gl::glProgramUniform1ui(g.fog_prog, g.fl_wbuf, job.wbuffer ? 1u : 0u);
  gl::glProgramUniform1ui(g.fog_prog, g.fl_col, job.fog_color);
  gl::glProgramUniform1ui(g.fog_prog, g.fl_off, job.fog_offset & 0x7FFFu);
  u32 table[32];
  for (int i = 0; i < 32; ++i) table[i] = job.fog_table[i] & 0x7Fu;
  gl::glProgramUniform1uiv(g.fog_prog, g.fl_table, 32, table);
  gl::glBindTextureUnit(0, t.color_tex);
  gl::glBindTextureUnit(1, t.attr_tex);
  gl::glBindTextureUnit(2, t.depth_tex);
  // The core profile requires a bound vertex array even when the shader makes its positions from
  // gl_VertexID.
  gl::glBindVertexArray(g.empty_vao);
  gl::glDrawArrays(GL_TRIANGLES, 0, 3);
  gl::glBindVertexArray(0);
  gl::glUseProgram(0);
}

u32 new_texture(GLenum format, int w, int h) {
  u32 tex = 0;
  gl::glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  gl::glTextureStorage2D(tex, 1, format, w, h);
  gl::glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl::glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return tex;
}

// The texture is a view of the buffer, so later glNamedBufferSubData uploads show through it
// without attaching it again.
u32 new_buffer_texture(u32* buffer, size_t bytes, GLenum format) {
  gl::glCreateBuffers(1, buffer);
  gl::glNamedBufferData(*buffer, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
  u32 tex = 0;
  gl::glCreateTextures(GL_TEXTURE_BUFFER, 1, &tex);
  gl::glTextureBuffer(tex, format, *buffer);
  return tex;
}

}  // namespace

bool render_init() {
  if (g.ready) return true;
  std::string fx = kLightFrag;
  // The 4 is the length of the marker, which kLightFrag must contain, or replace would throw.
  fx.replace(fx.find("@FX@"), 4, display_fx_glsl());
  g.prog = gl_program(kPolyVert, kPolyFrag);
  g.fog_prog = gl_program(display_fullscreen_glsl(), kFogFrag);
  if (!g.prog || !g.fog_prog) return false;
  g.fx_prog = gl_program(kLightVert, fx.c_str());  // 0: no light pass; gl_program said why

  g.loc_disp = gl::glGetUniformLocation(g.prog, "u_disp");
  g.loc_alpharef = gl::glGetUniformLocation(g.prog, "u_alpharef");
  g.loc_wbuf = gl::glGetUniformLocation(g.prog, "u_wbuf");
  g.loc_toon = gl::glGetUniformLocation(g.prog, "u_toon");
  g.loc_hd = gl::glGetUniformLocation(g.prog, "u_hd");
  g.loc_tint = gl::glGetUniformLocation(g.prog, "u_tint");
  g.fl_disp = gl::glGetUniformLocation(g.fog_prog, "u_disp");
  g.fl_wbuf = gl::glGetUniformLocation(g.fog_prog, "u_wbuf");
  g.fl_col = gl::glGetUniformLocation(g.fog_prog, "u_fogcol");
  g.fl_off = gl::glGetUniformLocation(g.fog_prog, "u_fogoff");
  g.fl_table = gl::glGetUniformLocation(g.fog_prog, "u_table");
  if (g.fx_prog) {
    g.fx_z = gl::glGetUniformLocation(g.fx_prog, "u_zs");
    g.fx_kind = gl::glGetUniformLocation(g.fx_prog, "u_fx_kind");
    g.fx_u = gl::glGetUniformLocation(g.fx_prog, "u_fx");
    g.fx_u2 = gl::glGetUniformLocation(g.fx_prog, "u_fx2");
  }

  gl::glCreateBuffers(1, &g.vbo);
  gl::glNamedBufferData(g.vbo, static_cast<GLsizeiptr>(g.vbo_cap), nullptr, GL_STREAM_DRAW);
  gl::glCreateVertexArrays(1, &g.vao);
  gl::glVertexArrayVertexBuffer(g.vao, 0, g.vbo, 0, sizeof(GlVertex));
  struct Attr {
    u32 loc, size, offset;
    bool integer;
  };
  // Locations and component counts have to match the inputs of kPolyVert.
  Attr const attrs[] = {
      {0, 4, offsetof(GlVertex, pos), false}, {1, 3, offsetof(GlVertex, col), false},
      {2, 2, offsetof(GlVertex, tc), false},  {3, 1, offsetof(GlVertex, wraw), false},
      {4, 4, offsetof(GlVertex, poly), true},
  };
  for (Attr const& a : attrs) {
    gl::glEnableVertexArrayAttrib(g.vao, a.loc);
    // The integer format passes all 32 bits through. As floats, the attribute words would lose low
    // bits above 24 bits.
    if (a.integer)
      gl::glVertexArrayAttribIFormat(g.vao, a.loc, static_cast<GLint>(a.size), GL_UNSIGNED_INT, a.offset);
    else
      gl::glVertexArrayAttribFormat(g.vao, a.loc, static_cast<GLint>(a.size), GL_FLOAT, GL_FALSE, a.offset);
    gl::glVertexArrayAttribBinding(g.vao, a.loc, 0);
  }
  gl::glCreateVertexArrays(1, &g.empty_vao);
  g.textex = new_buffer_texture(&g.texbuf, kGxTexBytes, GL_R8UI);
  g.paltex = new_buffer_texture(&g.palbuf, kGxPalBytes, GL_R16UI);
  // Set last, so that render_draw refuses to draw until everything exists.
  g.ready = true;
  return true;
}

void render_target(GlTarget& t, int s) {
  // A target that turned out incomplete is also left alone here until another scale is asked for.
  if (t.fbo && t.scale == s) return;
  if (t.fbo) gl::glDeleteFramebuffers(1, &t.fbo);
  if (t.fog_fbo) gl::glDeleteFramebuffers(1, &t.fog_fbo);
  u32 texs[] = {t.color_tex, t.attr_tex, t.depth_tex, t.fog_tex};
  for (u32 tex : texs)
    if (tex) gl::glDeleteTextures(1, &tex);
  t.scale = s;
  int w = 256 * s, h = 192 * s;
  t.color_tex = new_texture(GL_RGBA8, w, h);
  t.attr_tex = new_texture(GL_RGBA8, w, h);
  t.depth_tex = new_texture(GL_DEPTH32F_STENCIL8, w, h);
  t.fog_tex = new_texture(GL_RGBA8, w, h);
  gl::glCreateFramebuffers(1, &t.fbo);
  gl::glNamedFramebufferTexture(t.fbo, GL_COLOR_ATTACHMENT0, t.color_tex, 0);
  gl::glNamedFramebufferTexture(t.fbo, GL_COLOR_ATTACHMENT1, t.attr_tex, 0);
  gl::glNamedFramebufferTexture(t.fbo, GL_DEPTH_STENCIL_ATTACHMENT, t.depth_tex, 0);
  // A new framebuffer draws only to attachment 0 by default, which would leave the fog flags
  // unwritten.
  GLenum const bufs[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  gl::glNamedFramebufferDrawBuffers(t.fbo, 2, bufs);
  gl::glCreateFramebuffers(1, &t.fog_fbo);
  gl::glNamedFramebufferTexture(t.fog_fbo, GL_COLOR_ATTACHMENT0, t.fog_tex, 0);
  t.complete = gl::glCheckNamedFramebufferStatus(t.fbo, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
               gl::glCheckNamedFramebufferStatus(t.fog_fbo, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (!t.complete) nds_note("render: the 3D target at scale %d is not complete", s);
}

u32 render_draw(Render3dJob const& job, GlTarget& t) {
  if (!g.ready || !t.complete) return 0;
  int s = t.scale;
  gl::glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  gl::glViewport(0, 0, 256 * s, 192 * s);
  gl::glDisable(GL_SCISSOR_TEST);
  gl::glDisable(GL_CULL_FACE);
  gl::glDisable(GL_STENCIL_TEST);
  gl::glDisablei(GL_BLEND, 0);
  gl::glDisablei(GL_BLEND, 1);
  // Clears obey the colour masks, the depth mask and the scissor test, so all three are put in a
  // known state first.
  gl::glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl::glColorMaski(1, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl::glDepthMask(GL_TRUE);

  u32 cc = job.clear_color;
  // The same widening as rgb6 in the shaders: 0 stays 0, 1 becomes 3/63 and 31 becomes 63/63.
  auto ch = [](u32 c) { return c ? static_cast<float>(2 * c + 1) / 63.0f : 0.0f; };
  float colour[4] = {ch(cc & 31), ch((cc >> 5) & 31), ch((cc >> 10) & 31),
                     static_cast<float>((cc >> 16) & 31) / 31.0f};
  gl::glClearNamedFramebufferfv(t.fbo, GL_COLOR, 0, colour);
  // Bit 15 of the clear colour is the fog flag of the pixels that no polygon covers.
  float attr[4] = {(cc >> 15) & 1 ? 1.0f : 0.0f, 0.0f, 0.0f, 1.0f};
  gl::glClearNamedFramebufferfv(t.fbo, GL_COLOR, 1, attr);
  // Fills the low 9 bits with ones, so 0x7FFF becomes 16777215, the farthest 24-bit depth.
  float depth = z_depth((job.clear_depth & 0x7FFF) * 512.0 + 511.0, job.wbuffer != 0);
  gl::glClearNamedFramebufferfv(t.fbo, GL_DEPTH, 0, &depth);

  if (job.valid && !job.polys.empty()) draw_polygons(job, t);
  // Drawn before the fog, so the fog also covers the light.
  draw_light(job, t);
  if (job.disp3dcnt & (1u << 5)) nds_once("render", 2, "3D: edge marking asked for (not drawn)");
  if (job.disp3dcnt & (1u << 7)) {
    draw_fog(job, t);
    return t.fog_tex;
  }
  return t.color_tex;
}

// Copies the callbacks; the next draw_polygons uses them.
void render_set_packs(RenderPacks const& packs) { g_packs = packs; }
