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

namespace {

constexpr char kPolyVert[] = R"(#version 450 core
layout(location = 0) in vec4 a_pos;  // DS pixels (y down), depth, w'
layout(location = 1) in vec3 a_col;
layout(location = 2) in vec2 a_tc;
layout(location = 3) in float a_wraw;
layout(location = 4) in uvec4 a_poly;
out vec3 v_col;
out vec2 v_tc;
out float v_wraw;
noperspective out float v_z;
flat out uvec4 v_poly;
void main() {
  float w = a_pos.w;
  gl_Position = vec4((a_pos.x / 128.0 - 1.0) * w, (1.0 - a_pos.y / 96.0) * w, 0.0, w);
  v_col = a_col;
  v_tc = a_tc;
  v_wraw = a_wraw;
  v_z = a_pos.z;
  v_poly = a_poly;
}
)";

// Channels are integers: rgb 0..63, alpha 0..31, as the DS computes them.
constexpr char kPolyFrag[] = R"(#version 450 core
layout(binding = 0) uniform usamplerBuffer u_tex;  // texture VRAM bytes
layout(binding = 1) uniform usamplerBuffer u_pal;  // palette halfwords
layout(binding = 2) uniform sampler2D u_hdtex;
uniform uint u_disp;
uniform uint u_alpharef;
uniform uint u_wbuf;
uniform uint u_toon[32];
uniform int u_hd;
uniform vec4 u_tint;
in vec3 v_col;
in vec2 v_tc;
in float v_wraw;
noperspective in float v_z;
flat in uvec4 v_poly;  // POLYGON_ATTR, TEXIMAGE_PARAM, PLTT_BASE
layout(location = 0) out vec4 o_color;
layout(location = 1) out vec4 o_attr;

uvec3 rgb6(uint c) {
  uvec3 v = uvec3(c & 31u, (c >> 5) & 31u, (c >> 10) & 31u);
  return mix(uvec3(0u), v * 2u + 1u, notEqual(v, uvec3(0u)));
}
uint tex8(uint a) { return texelFetch(u_tex, int(a & 0x7FFFFu)).r; }
uint pal16(uint i) { return texelFetch(u_pal, int(i % 0xC000u)).r; }

int wrap(int c, int size, uint repeat, uint mirror) {
  if (repeat == 0u) return clamp(c, 0, size - 1);
  if (mirror == 0u) return c & (size - 1);
  int m = c & (2 * size - 1);
  return m >= size ? 2 * size - 1 - m : m;
}

// One DS texel: rgb 0..63, alpha 0..31; transparent texels are all zero.
// Every format takes the same few fetches (the byte of the texel's index,
// two more bytes, two palette entries): the software renderers run both
// sides of a branch, so separate paths per format would all be paid for.
uvec4 texel(uint tp, uint pb, ivec2 st) {
  int w = 8 << ((tp >> 20) & 7u), h = 8 << ((tp >> 23) & 7u);
  int s = wrap(st.x, w, (tp >> 16) & 1u, (tp >> 18) & 1u);
  int t = wrap(st.y, h, (tp >> 17) & 1u, (tp >> 19) & 1u);
  uint fmt = (tp >> 26) & 7u;
  uint addr = (tp & 0xFFFFu) * 8u;
  uint at, shift, more;
  if (fmt == 5u) {
    // 4x4 blocks of 4 bytes, one a row; the block's palette word in slot 1
    uint block = (addr + uint(((t / 4) * (w / 4) + s / 4) * 4)) & 0x7FFFFu;
    at = block + uint(t % 4);
    shift = uint(s % 4) * 2u;
    more = 0x20000u + (block & 0x1FFFFu) / 2u + ((block >> 17) == 2u ? 0x10000u : 0u);
  } else {
    uint bits = fmt == 2u ? 2u : fmt == 3u ? 4u : fmt == 7u ? 16u : 8u;
    uint bit = uint(t * w + s) * bits;
    at = addr + bit / 8u;
    shift = bit % 8u;
    more = at + 1u;
  }
  uint b = tex8(at), m0 = tex8(more), m1 = tex8(more + 1u);
  uint x = (b >> shift) & (fmt == 2u || fmt == 5u ? 3u : fmt == 3u ? 15u : 255u);
  uint mode = m1 >> 6;  // 4x4: the block's mode
  bool mixed = fmt == 5u && ((mode == 1u && x == 2u) || (mode == 3u && x >= 2u));
  uint index = fmt == 1u ? b & 31u : fmt == 6u ? b & 7u : x;
  if (fmt == 5u) index = ((m0 | m1 << 8) & 0x3FFFu) * 2u + (mixed ? 0u : x);
  index += fmt == 2u ? pb * 4u : pb * 8u;
  uint c0 = pal16(index), c1 = pal16(index + 1u);
  uint c = fmt == 7u ? b | m0 << 8 : c0;
  bool tr0 = ((tp >> 29) & 1u) != 0u;
  if ((fmt >= 2u && fmt <= 4u && x == 0u && tr0) || (fmt == 5u && x == 3u && mode <= 1u)) return uvec4(0u);
  uint a = 31u;
  if (fmt == 1u) a = (b >> 5) * 4u + (b >> 5) / 2u;
  if (fmt == 6u) a = b >> 3;
  if (fmt == 7u) a = (c & 0x8000u) != 0u ? 31u : 0u;
  uvec3 rgb = rgb6(c);
  if (mixed) {
    uvec3 p = rgb6(c0), q = rgb6(c1);
    rgb = mode == 1u ? (p + q) / 2u : x == 2u ? (p * 5u + q * 3u) / 8u : (p * 3u + q * 5u) / 8u;
  }
  return uvec4(rgb, a);
}

void main() {
  uint attr = v_poly.x, tp = v_poly.y, pb = v_poly.z;
  uint mode = (attr >> 4) & 3u;
  uint pa = (attr >> 16) & 31u;
  bool wire = pa == 0u;
  if (wire) pa = 31u;  // wireframe edges are opaque
  // The DS samples at the pixel's top-left corner; the edges of a
  // wireframe, drawn as lines, have no slope across to reach it with.
  vec3 col = wire ? v_col : interpolateAtOffset(v_col, vec2(-0.5, 0.5));
  vec2 tc = wire ? v_tc : interpolateAtOffset(v_tc, vec2(-0.5, 0.5));
  uvec3 vc = uvec3(clamp(floor(col * 2.0), 0.0, 63.0));
  bool highlight = mode == 2u && (u_disp & 2u) != 0u;
  if (mode == 2u) {
    uint tt = u_toon[vc.r >> 1];
    if (highlight)
      vc = uvec3(vc.r);
    else
      vc = rgb6(tt);
  }
  uvec3 rgb = vc;
  uint alpha = pa;
  if ((u_disp & 1u) != 0u && ((tp >> 26) & 7u) != 0u) {
    uvec4 t;
    if (u_hd != 0) {
      vec2 size = vec2(float(8 << ((tp >> 20) & 7u)), float(8 << ((tp >> 23) & 7u)));
      vec4 c = texture(u_hdtex, tc / size) * vec4(u_tint.rgb, 1.0);
      t = uvec4(uvec3(round(clamp(c.rgb, 0.0, 1.0) * 63.0)), uint(round(clamp(c.a, 0.0, 1.0) * 31.0)));
    } else {
      t = texel(tp, pb, ivec2(floor(tc * 16.0 + 1.0 / 64.0)) >> 4);
    }
    if (mode == 1u) {
      if (t.a == 0u)
        rgb = vc;
      else if (t.a == 31u)
        rgb = t.rgb;
      else
        rgb = (t.rgb * t.a + vc * (31u - t.a)) >> 5;
    } else {
      rgb = ((t.rgb + 1u) * (vc + 1u) - 1u) >> 6;
      alpha = ((t.a + 1u) * (pa + 1u) - 1u) >> 5;
    }
  }
  if (highlight) rgb = min(rgb + rgb6(u_toon[vc.r >> 1]), uvec3(63u));
  if (alpha == 0u || ((u_disp & 4u) != 0u && alpha <= u_alpharef)) discard;
  o_color = vec4(vec3(rgb) / 63.0, float(alpha) / 31.0);
  o_attr = vec4((attr & 0x8000u) != 0u ? 1.0 : 0.0, 0.0, 0.0, 1.0);
  gl_FragDepth = u_wbuf != 0u ? clamp(v_wraw / 16777215.0, 0.0, 1.0) : v_z;
}
)";

constexpr char kFogFrag[] = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_col;
layout(binding = 1) uniform sampler2D u_attr;
layout(binding = 2) uniform sampler2D u_depth;
uniform uint u_disp;
uniform uint u_wbuf;
uniform uint u_fogcol;
uniform uint u_fogoff;
uniform uint u_table[32];
layout(location = 0) out vec4 o_color;

uvec3 rgb6(uint c) {
  uvec3 v = uvec3(c & 31u, (c >> 5) & 31u, (c >> 10) & 31u);
  return mix(uvec3(0u), v * 2u + 1u, notEqual(v, uvec3(0u)));
}

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 c = texelFetch(u_col, p, 0);
  if ((u_disp & 0x80u) == 0u || texelFetch(u_attr, p, 0).r < 0.5) {
    o_color = c;
    return;
  }
  float d = texelFetch(u_depth, p, 0).r;
  uint z = u_wbuf != 0u ? uint(clamp(d * 16777215.0, 0.0, 16777215.0))
                        : uint(clamp(((d * 2.0 - 1.0) * 16384.0 + 16383.0) * 512.0, 0.0, 16777215.0));
  uint off = u_fogoff * 0x200u;
  uint id = 0u, frac = 0u;
  if (z >= off) {
    // ((z - off) >> 2) << shift, saturated at entry 32 before it can
    // overflow 32 bits
    uint v = (z - off) >> 2, shift = (u_disp >> 8) & 15u;
    if (v >= (0x400000u >> shift)) {
      id = 32u;
    } else {
      uint q = v << shift;
      id = q >> 17;
      frac = q & 0x1FFFFu;
    }
  }
  uint d0 = id == 0u ? u_table[0] : u_table[min(id - 1u, 31u)];
  uint d1 = u_table[min(id, 31u)];
  uint density = (d0 * (0x20000u - frac) + d1 * frac) >> 17;
  if (density >= 127u) density = 128u;
  uvec3 rgb = uvec3(round(c.rgb * 63.0));
  uint a = uint(round(c.a * 31.0));
  if ((u_disp & 0x40u) == 0u) rgb = (rgb6(u_fogcol) * density + rgb * (128u - density)) >> 7;
  a = (((u_fogcol >> 16) & 31u) * density + a * (128u - density)) >> 7;
  o_color = vec4(vec3(rgb) / 63.0, float(a) / 31.0);
}
)";

// A full-screen triangle at the depth u_zs.x.
constexpr char kLightVert[] = R"(#version 450 core
uniform vec4 u_zs;  // depth, scale
void main() {
  gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, u_zs.x * 2.0 - 1.0, 1.0);
}
)";

constexpr char kLightFrag[] = R"(#version 450 core
uniform vec4 u_zs;
@FX@
layout(location = 0) out vec4 o_color;
void main() {
  vec2 q = vec2(gl_FragCoord.x / u_zs.y, 192.0 - gl_FragCoord.y / u_zs.y);
  o_color = vec4(fx_light(q), 0.0);
}
)";

// The layout of the vertex buffer.
struct GlVertex {
  float pos[4];  // x, y (DS pixels, y down), depth 0..1, w' = max(w, 1) / 4096
  float col[3];  // 0..31.94
  float tc[2];   // texels
  float wraw;    // the 20.12 w as an integer value
  u32 poly[4];   // POLYGON_ATTR, TEXIMAGE_PARAM, PLTT_BASE, 0
};
static_assert(sizeof(GlVertex) == 56);

// Consecutive polygons drawn with one state.
struct DrawRun {
  u32 first = 0, count = 0;
  i32 kind = 0;
  u32 pack_tex = 0;
  u32 wrap = 0;  // TEXIMAGE_PARAM bits 16-19 with a pack texture
  u32 tint = 0xFFFFFF;
};

struct PackHit {
  int tex;
  u32 tint;
};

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

bool blended(i32 kind) {
  return kind == kTranslucent || kind == kTranslucentDepth || kind == kShadow || kind == kShadowDepth;
}

// z on the 24-bit DS depth scale as a depth of 0..1.
float z_depth(double z, bool wbuffer) {
  if (wbuffer) return static_cast<float>(z / 16777215.0);
  return static_cast<float>(((z / 512.0 - 16383.0) / 16384.0) * 0.5 + 0.5);
}

void dump_polys(Render3dJob const& job) {
  for (GxPoly const& p : job.polys) {
    std::fprintf(stderr, "poly attr %08X tex %08X pal %04X:", p.attr, p.tex_param, p.pltt_base);
    if (p.first <= job.verts.size() && p.count <= job.verts.size() - p.first)
      for (u32 i = 0; i < p.count; ++i) {
        GxVertex const& v = job.verts[p.first + i];
        std::fprintf(stderr, " (%d,%d %.3f,%.3f st %.3f,%.3f w %d)", v.ix, v.iy, v.sx, v.sy, v.s, v.t, v.w);
      }
    std::fprintf(stderr, "\n");
  }
}

void push_vertex(std::vector<GlVertex>& vs, GxVertex const& v, GxPoly const& p, int scale, bool wbuffer,
                 bool widen) {
  GlVertex o;
  o.pos[0] = scale == 1 ? static_cast<float>(v.ix) : v.sx;
  o.pos[1] = scale == 1 ? static_cast<float>(v.iy) : v.sy;
  float depth = v.w == 0 ? 0.5f : static_cast<float>(static_cast<double>(v.z) / v.w * 0.5 + 0.5);
  o.pos[2] = depth;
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

void draw_polygons(Render3dJob const& job, GlTarget& t) {
  if (std::getenv("ZEMBLA_POLYS")) dump_polys(job);
  static std::vector<GlVertex> vs;
  static std::vector<DrawRun> runs;
  static std::unordered_map<u64, PackHit> hd_of;
  vs.clear();
  runs.clear();
  hd_of.clear();
  bool packs = g_packs.active && g_packs.lookup && g_packs.active();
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
      u64 key = static_cast<u64>(p.tex_param) << 32 | p.pltt_base;
      auto it = hd_of.find(key);
      if (it == hd_of.end()) {
        PackHit hit{0, 0xFFFFFF};
        hit.tex = g_packs.lookup(job, p.tex_param, p.pltt_base, &hit.tint);
        it = hd_of.emplace(key, hit).first;
      }
      if (it->second.tex < 0) continue;  // hidden
      if (it->second.tex > 0) {
        r.pack_tex = static_cast<u32>(it->second.tex);
        r.wrap = (p.tex_param >> 16) & 15;
        r.tint = it->second.tint;
      }
    }
    r.first = static_cast<u32>(vs.size());
    GxVertex const* v = &job.verts[p.first];
    u32 n = p.count;
    bool widen = kind == kOpaque;
    if (kind == kWire) {
      for (u32 i = 0; i < n; ++i) {
        push_vertex(vs, v[i], p, t.scale, wbuf, widen);
        push_vertex(vs, v[(i + 1) % n], p, t.scale, wbuf, widen);
      }
    } else if (n >= 3) {
      for (u32 i = 2; i < n; ++i) {
        push_vertex(vs, v[0], p, t.scale, wbuf, widen);
        push_vertex(vs, v[i - 1], p, t.scale, wbuf, widen);
        push_vertex(vs, v[i], p, t.scale, wbuf, widen);
      }
    }
    r.count = static_cast<u32>(vs.size()) - r.first;
    if (r.count == 0) continue;
    DrawRun* last = runs.empty() ? nullptr : &runs.back();
    if (last && last->kind == r.kind && last->pack_tex == r.pack_tex && last->wrap == r.wrap &&
        last->tint == r.tint)
      last->count += r.count;
    else
      runs.push_back(r);
  }
  if (runs.empty()) return;

  size_t bytes = vs.size() * sizeof(GlVertex);
  if (bytes > g.vbo_cap) {
    while (bytes > g.vbo_cap) g.vbo_cap *= 2;
    gl::glNamedBufferData(g.vbo, static_cast<GLsizeiptr>(g.vbo_cap), nullptr, GL_STREAM_DRAW);
  }
  gl::glNamedBufferSubData(g.vbo, 0, static_cast<GLsizeiptr>(bytes), vs.data());
  if (job.tex.size() >= kGxTexBytes) gl::glNamedBufferSubData(g.texbuf, 0, kGxTexBytes, job.tex.data());
  if (job.pal.size() >= kGxPalBytes) gl::glNamedBufferSubData(g.palbuf, 0, kGxPalBytes, job.pal.data());

  gl::glUseProgram(g.prog);
  gl::glProgramUniform1ui(g.prog, g.loc_disp, job.disp3dcnt);
  gl::glProgramUniform1ui(g.prog, g.loc_alpharef, job.alpha_ref);
  gl::glProgramUniform1ui(g.prog, g.loc_wbuf, job.wbuffer ? 1u : 0u);
  u32 toon[32];
  for (int i = 0; i < 32; ++i) toon[i] = job.toon_table[i];
  gl::glProgramUniform1uiv(g.prog, g.loc_toon, 32, toon);
  gl::glBindVertexArray(g.vao);
  gl::glBindTextureUnit(0, g.textex);
  gl::glBindTextureUnit(1, g.paltex);
  gl::glEnable(GL_DEPTH_TEST);
  gl::glDepthFunc(GL_LESS);
  GLint zero = 0;
  gl::glClearNamedFramebufferiv(t.fbo, GL_STENCIL, 0, &zero);
  gl::glBlendFuncSeparatei(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
  gl::glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_MAX);
  gl::glBlendEquationSeparatei(1, GL_MIN, GL_MIN);
  bool blending = job.disp3dcnt & 8;

  i32 prev = -1;
  for (DrawRun const& r : runs) {
    if (r.kind == kShadowMask) {
      if (prev == kShadow || prev == kShadowDepth) gl::glClearNamedFramebufferiv(t.fbo, GL_STENCIL, 0, &zero);
      gl::glEnable(GL_STENCIL_TEST);
      gl::glStencilFunc(GL_ALWAYS, 1, 0xFF);
      gl::glStencilOp(GL_KEEP, GL_REPLACE, GL_KEEP);
      gl::glColorMaski(0, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      gl::glColorMaski(1, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      gl::glDepthMask(GL_FALSE);
      gl::glDisablei(GL_BLEND, 0);
      gl::glDisablei(GL_BLEND, 1);
      gl::glProgramUniform1i(g.prog, g.loc_hd, 0);
      gl::glDrawArrays(GL_TRIANGLES, static_cast<GLint>(r.first), static_cast<GLsizei>(r.count));
      gl::glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      gl::glColorMaski(1, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      gl::glDisable(GL_STENCIL_TEST);
      prev = r.kind;
      continue;
    }
    bool shadow = r.kind == kShadow || r.kind == kShadowDepth;
    if (shadow) {
      gl::glEnable(GL_STENCIL_TEST);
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
    gl::glDepthMask(r.kind == kTranslucent || r.kind == kShadow ? GL_FALSE : GL_TRUE);
    gl::glProgramUniform1i(g.prog, g.loc_hd, r.pack_tex ? 1 : 0);
    if (r.pack_tex) {
      auto mode = [&r](int repeat, int mirror) -> GLint {
        if (!((r.wrap >> repeat) & 1)) return GL_CLAMP_TO_EDGE;
        return (r.wrap >> mirror) & 1 ? GL_MIRRORED_REPEAT : GL_REPEAT;
      };
      gl::glTextureParameteri(r.pack_tex, GL_TEXTURE_WRAP_S, mode(0, 2));
      gl::glTextureParameteri(r.pack_tex, GL_TEXTURE_WRAP_T, mode(1, 3));
      gl::glBindTextureUnit(2, r.pack_tex);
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
  if (!fx || fx->kind == 0 || !g.fx_prog || !job.valid || !(g_far > g_near)) return;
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
  gl::glBlendFuncSeparatei(0, GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
  gl::glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_FUNC_ADD);
  gl::glColorMaski(1, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  gl::glBindVertexArray(g.empty_vao);
  gl::glDrawArrays(GL_TRIANGLES, 0, 3);
  gl::glColorMaski(1, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  end_pass();
}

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
  Attr const attrs[] = {
      {0, 4, offsetof(GlVertex, pos), false}, {1, 3, offsetof(GlVertex, col), false},
      {2, 2, offsetof(GlVertex, tc), false},  {3, 1, offsetof(GlVertex, wraw), false},
      {4, 4, offsetof(GlVertex, poly), true},
  };
  for (Attr const& a : attrs) {
    gl::glEnableVertexArrayAttrib(g.vao, a.loc);
    if (a.integer)
      gl::glVertexArrayAttribIFormat(g.vao, a.loc, static_cast<GLint>(a.size), GL_UNSIGNED_INT, a.offset);
    else
      gl::glVertexArrayAttribFormat(g.vao, a.loc, static_cast<GLint>(a.size), GL_FLOAT, GL_FALSE, a.offset);
    gl::glVertexArrayAttribBinding(g.vao, a.loc, 0);
  }
  gl::glCreateVertexArrays(1, &g.empty_vao);
  g.textex = new_buffer_texture(&g.texbuf, kGxTexBytes, GL_R8UI);
  g.paltex = new_buffer_texture(&g.palbuf, kGxPalBytes, GL_R16UI);
  g.ready = true;
  return true;
}

void render_target(GlTarget& t, int s) {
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
  gl::glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl::glColorMaski(1, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl::glDepthMask(GL_TRUE);

  u32 cc = job.clear_color;
  auto ch = [](u32 c) { return c ? static_cast<float>(2 * c + 1) / 63.0f : 0.0f; };
  float colour[4] = {ch(cc & 31), ch((cc >> 5) & 31), ch((cc >> 10) & 31),
                     static_cast<float>((cc >> 16) & 31) / 31.0f};
  gl::glClearNamedFramebufferfv(t.fbo, GL_COLOR, 0, colour);
  float attr[4] = {(cc >> 15) & 1 ? 1.0f : 0.0f, 0.0f, 0.0f, 1.0f};
  gl::glClearNamedFramebufferfv(t.fbo, GL_COLOR, 1, attr);
  float depth = z_depth((job.clear_depth & 0x7FFF) * 512.0 + 511.0, job.wbuffer != 0);
  gl::glClearNamedFramebufferfv(t.fbo, GL_DEPTH, 0, &depth);

  if (job.valid && !job.polys.empty()) draw_polygons(job, t);
  draw_light(job, t);
  if (job.disp3dcnt & (1u << 5)) nds_once("render", 2, "3D: edge marking asked for (not drawn)");
  if (job.disp3dcnt & (1u << 7)) {
    draw_fog(job, t);
    return t.fog_tex;
  }
  return t.color_tex;
}

void render_set_packs(RenderPacks const& packs) { g_packs = packs; }
