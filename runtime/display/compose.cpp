// The compose and output passes and their shaders (GLSL 450). Both draw one
// full-screen triangle from an attribute-less vertex array.
#include "compose.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gl.h"
#include "host_input.h"

namespace {

constexpr char kFullscreenVert[] = R"(#version 450 core
void main() {
  gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";

// The fire: value-noise flames rising from the bottom of the screen, taller
// with the combo (heat) and brighter on hits (flash).
constexpr char kFxGlsl[] = R"(
uniform int u_fx_kind;
uniform vec4 u_fx;   // time, level, pulse, flash
uniform vec4 u_fx2;  // heat, phase
float fx_hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float fx_noise(vec2 p) {
  vec2 i = floor(p), f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  float a = fx_hash(i), b = fx_hash(i + vec2(1.0, 0.0));
  float c = fx_hash(i + vec2(0.0, 1.0)), d = fx_hash(i + vec2(1.0, 1.0));
  return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
float fx_fbm(vec2 p) {
  float sum = 0.0, amp = 0.5;
  for (int o = 0; o < 4; ++o) {
    sum += amp * fx_noise(p);
    p *= 2.03;
    amp *= 0.5;
  }
  return sum;
}
vec3 fx_light(vec2 q) {
  if (u_fx_kind != 2) return vec3(0.0);
  float h = 40.0 + 130.0 * u_fx2.x + 25.0 * u_fx.w;
  float y = (192.0 - q.y) / h;
  float n = fx_fbm(vec2(q.x * 0.045, q.y * 0.03 + u_fx.x * 2.2)) +
            0.35 * fx_fbm(vec2(q.x * 0.11, q.y * 0.08 + u_fx.x * 3.7));
  float f = clamp(1.0 - y + (n - 0.55) * 1.4, 0.0, 1.0);
  f = pow(f, 1.6) * u_fx.y * (0.6 + 0.4 * u_fx.z + 0.6 * u_fx.w);
  return mix(vec3(0.9, 0.12, 0.0), vec3(1.0, 0.85, 0.3), clamp(f * 1.3 - 0.2, 0.0, 1.0)) * f;
}
)";

// Colours are three 6-bit channels; the arithmetic is gpu2d_compose's, in
// unsigned integers so that the result is the same to the bit.
constexpr char kComposeFrag[] = R"(#version 450 core
layout(binding = 0) uniform usampler2D u_words;
layout(binding = 1) uniform sampler2D u_3d;
uniform vec4 u_view;
uniform int u_atop;
@FX@
layout(location = 0) out vec4 o_color;

uvec3 brighten(uvec3 v, uint e) { return v + (((uvec3(63u) - v) * e) >> 4); }
uvec3 darken(uvec3 v, uint e) { return v - ((v * e + uvec3(7u)) >> 4); }

void main() {
  vec2 rel = (gl_FragCoord.xy - u_view.xy) / u_view.zw;
  vec2 d = vec2(rel.x, 1.0 - rel.y) * vec2(256.0, 384.0);
  if (d.x < 0.0 || d.y < 0.0 || d.x >= 256.0 || d.y >= 384.0) {
    o_color = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  ivec2 p = ivec2(d);
  bool upper = p.y < 192;
  bool engine_a = upper == (u_atop != 0);
  float sy = upper ? d.y : d.y - 192.0;
  uvec2 w = texelFetch(u_words, p, 0).rg;
  uvec3 c = uvec3(w.x & 63u, (w.x >> 6) & 63u, (w.x >> 12) & 63u);
  uint mode = (w.x >> 24) & 3u;
  uvec3 c3 = uvec3(0u);
  uint a3 = 0u;
  if (engine_a && mode != 0u) {
    vec4 t = texture(u_3d, vec2(d.x / 256.0, 1.0 - sy / 192.0));
    c3 = uvec3(round(t.rgb * 63.0));
    a3 = uint(round(t.a * 31.0));
  }
  // the light falls on what lies under the 3D
  if (mode == 1u && u_fx_kind != 0 && engine_a) {
    vec3 l = max(fx_light(vec2(d.x, sy)), vec3(0.0));
    c = min(c + uvec3(l * 63.0), uvec3(63u));
  }
  if (mode == 1u && a3 != 0u) {
    if ((w.x & (1u << 26)) != 0u)
      c = (c3 * (a3 + 1u) + c * (31u - a3)) >> 5;
    else
      c = c3;
    uint be = (w.y >> 21) & 3u, evy = (w.y >> 16) & 31u;
    if (be == 2u) c = brighten(c, evy);
    if (be == 3u) c = darken(c, evy);
  } else if (mode == 2u && a3 != 0u) {
    c = min((c * (w.y & 31u) + c3 * ((w.y >> 8) & 31u) + uvec3(8u)) >> 4, uvec3(63u));
  }
  uint mb = (w.y >> 24) & 3u, f = (w.y >> 26) & 31u;
  if (mb == 1u) c = brighten(c, f);
  if (mb == 2u) c = darken(c, f);
  o_color = vec4(vec3((c << 2) | (c >> 4)) / 255.0, 1.0);
}
)";

// Positions: c in DS pixels of the canvas (y down); t in texels of the
// picture, whose rows run bottom first (the upper screen in the top half).
constexpr char kOutputFrag[] = R"(#version 450 core
#define PATH @PATH@
#define MEAN_N @N@
#define DS_TAPS @DS@
layout(binding = 0) uniform sampler2D u_pic;
layout(binding = 1) uniform sampler2D u_ds;  // with DS_TAPS: the picture at scale 1, 256 x 512
uniform vec4 u_view;    // the layout's rectangle, y up
uniform vec4 u_size;    // 256 s, 384 s, s, filter
uniform vec4 u_canvas;  // cw, ch
uniform vec4 u_top;     // place x, y, shown
uniform vec4 u_bottom;
layout(location = 0) out vec4 o_color;

float g_base;
float g_s;

vec4 pic(vec2 t) {
#if DS_TAPS && PATH == 4
  // a picture in blocks: its linear sample from the DS-size texels. at is
  // where the picture's sampler puts t. Where an axis's two texels lie in
  // one block, that block's texel centre; where they straddle two blocks,
  // the same fraction between their centres. Every later step is exact in
  // floats (the DS target's sizes are powers of two): the same weights.
  precise vec2 at = (t / u_size.xy) * u_size.xy - 0.5;
  vec2 i = floor(at);
  vec2 j = floor((i + 0.5) / g_s), j1 = floor((i + 1.5) / g_s);
  vec2 u = j + 0.5 + mix(vec2(0.0), at - i, notEqual(j, j1));
  return textureLod(u_ds, u / vec2(256.0, 512.0), 0.0);
#endif
  return textureLod(u_pic, t / u_size.xy, 0.0);
}
vec4 tap(vec2 a) {
  a = clamp(a, vec2(0.0), vec2(255.0, 191.0));
#if DS_TAPS
  // a picture in blocks: a block's centre is its DS pixel
  return texelFetch(u_ds, ivec2(a.x, g_base / g_s + 191.0 - a.y), 0);
#endif
  return pic(vec2((a.x + 0.5) * g_s, g_base + (192.0 - (a.y + 0.5)) * g_s));
}
vec4 catmull_rom(float x) {
  float x2 = x * x, x3 = x2 * x;
  return vec4(-0.5 * x3 + x2 - 0.5 * x, 1.5 * x3 - 2.5 * x2 + 1.0, -1.5 * x3 + 2.0 * x2 + 0.5 * x,
              0.5 * x3 - 0.5 * x2);
}
vec4 bspline(float x) {
  float x2 = x * x, x3 = x2 * x;
  float u = 1.0 - x;
  return vec4(u * u * u, 3.0 * x3 - 6.0 * x2 + 4.0, -3.0 * x3 + 3.0 * x2 + 3.0 * x + 1.0, x3) / 6.0;
}
bool inside(vec2 c, vec2 place) {
  return c.x >= place.x && c.y >= place.y && c.x < place.x + 256.0 && c.y < place.y + 192.0;
}

void main() {
  o_color = vec4(0.0, 0.0, 0.0, 1.0);
  vec2 rel = (gl_FragCoord.xy - u_view.xy) / u_view.zw;
  if (rel.x < 0.0 || rel.y < 0.0 || rel.x >= 1.0 || rel.y >= 1.0) return;
  vec2 c = vec2(rel.x, 1.0 - rel.y) * u_canvas.xy;
  vec2 place;
  g_s = u_size.z;
  if (u_top.z > 0.5 && inside(c, u_top.xy)) {
    place = u_top.xy;
    g_base = 192.0 * g_s;
  } else if (u_bottom.z > 0.5 && inside(c, u_bottom.xy)) {
    place = u_bottom.xy;
    g_base = 0.0;
  } else {
    return;
  }
  vec2 local = c - place;
  vec2 t = vec2(local.x * g_s, g_base + (192.0 - local.y) * g_s);
  vec2 k = (u_view.zw / u_canvas.xy) / g_s;
  vec2 lo = vec2(0.5, g_base + 0.5), hi = vec2(256.0 * g_s - 0.5, g_base + 192.0 * g_s - 0.5);
#if PATH >= 1 && PATH <= 3
  vec2 q = local - 0.5;
  vec2 i = floor(q);
  vec2 r = q - i;
#if PATH == 1
  vec4 a = mix(tap(i), tap(i + vec2(1.0, 0.0)), r.x);
  vec4 b = mix(tap(i + vec2(0.0, 1.0)), tap(i + vec2(1.0, 1.0)), r.x);
  o_color = vec4(mix(a, b, r.y).rgb, 1.0);
#else
  vec4 wx = PATH == 2 ? catmull_rom(r.x) : bspline(r.x);
  vec4 wy = PATH == 2 ? catmull_rom(r.y) : bspline(r.y);
  vec4 sum = vec4(0.0);
  for (int y = 0; y < 4; ++y) {
    vec4 row = vec4(0.0);
    for (int x = 0; x < 4; ++x) row += wx[x] * tap(i + vec2(float(x - 1), float(y - 1)));
    sum += wy[y] * row;
  }
  o_color = vec4(clamp(sum.rgb, 0.0, 1.0), 1.0);
#endif
#elif PATH == 0
  // sharp: each texel whole over the integer part of the ratio, blended
  // only across its edges
  vec2 m = max(floor(k), vec2(1.0));
  vec2 g = fract(t) - 0.5;
  vec2 r = 0.5 - 0.5 / m;
  vec2 offset = (g - clamp(g, -r, r)) * m + 0.5;
  o_color = vec4(pic(clamp(floor(t) + offset, lo, hi)).rgb, 1.0);
#else
  // smaller than the picture: the mean over the pixel's footprint, n x n
  // samples; the caller's program has n as its loop count, which a
  // software renderer runs far faster than a loop of varying length
  int n = min(int(ceil(1.0 / k.x)), 8);
  vec2 foot = 1.0 / k;
  vec2 corner = t - 0.5 * foot;
  vec2 step = foot / float(n);
  vec3 sum = vec3(0.0);
  for (int y = 0; y < MEAN_N; ++y)
    for (int x = 0; x < MEAN_N; ++x) sum += pic(clamp(corner + (vec2(x, y) + 0.5) * step, lo, hi)).rgb;
  o_color = vec4(sum / float(n * n), 1.0);
#endif
}
)";

// The picture at scale s from the one composed at the DS's size, each
// pixel repeated over an s x s block. A pixel's centre lies at least 0.5 / s
// from a block's edge, far beyond the error of multiplying by 1 / s (which
// a software renderer does far faster than an integer division).
constexpr char kBlockFrag[] = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_ds;
uniform vec4 u_inv_s;  // 1 / s
layout(location = 0) out vec4 o_color;
void main() { o_color = texelFetch(u_ds, ivec2(gl_FragCoord.xy * u_inv_s.x), 0); }
)";

// A program per case, so that a software renderer, which runs every branch
// of a shader masked, pays only for the light and the filter path in use.
struct ComposeProg {
  u32 prog = 0;
  int view = -1, atop = -1, fx_kind = -1, fx = -1, fx2 = -1;
};
struct OutputProg {
  u32 prog = 0;
  int view = -1, size = -1, canvas = -1, top = -1, bottom = -1;
};

struct Compose {
  bool tried = false, ok = false;
  ComposeProg comp[2];  // without and with the light
  OutputProg out[4];    // by path: sharp, bilinear, bicubic, soft
  OutputProg mean[9];   // smaller than the picture, by samples a side (built when first used)
  bool mean_tried[9] = {};
  OutputProg mean_ds[9];  // the same on a picture in blocks
  bool mean_ds_tried[9] = {};
  OutputProg taps_ds[4];  // the filters' paths 1 to 3 on a picture in blocks (built when first used)
  bool taps_tried[4] = {};
  bool pic_blocks = false;  // the picture is g.ds in blocks
  bool pic_due = false;     // ... but its block pass has not run yet
  u32 words_tex = 0, empty_vao = 0, blank3d = 0;
  u32 block_prog = 0;
  int block_s = -1;
  PicTarget pic, ds;              // the picture, and at scale 1 for the block path (rows 384 to 511 unused)
  bool has_3d[2] = {true, true};  // some word of the upper, lower screen asks for the 3D
};
Compose g;

u32 compile(GLenum kind, char const* source) {
  u32 sh = gl::glCreateShader(kind);
  gl::glShaderSource(sh, 1, &source, nullptr);
  gl::glCompileShader(sh);
  GLint ok = 0;
  gl::glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096] = {};
    gl::glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    nds_note("display: a shader does not compile:\n%s", log);
    gl::glDeleteShader(sh);
    return 0;
  }
  return sh;
}

// Whatever the 3D renderer or the options bar left enabled must not reach
// these passes.
void plain_state() {
  gl::glDisable(GL_BLEND);
  gl::glDisable(GL_DEPTH_TEST);
  gl::glDisable(GL_STENCIL_TEST);
  gl::glDisable(GL_SCISSOR_TEST);
  gl::glDisable(GL_CULL_FACE);
}

}  // namespace

char const* display_fx_glsl() { return kFxGlsl; }
char const* display_fullscreen_glsl() { return kFullscreenVert; }

u32 gl_program(char const* vertex, char const* fragment) {
  u32 vs = compile(GL_VERTEX_SHADER, vertex);
  u32 fs = compile(GL_FRAGMENT_SHADER, fragment);
  if (!vs || !fs) {
    if (vs) gl::glDeleteShader(vs);
    if (fs) gl::glDeleteShader(fs);
    return 0;
  }
  u32 prog = gl::glCreateProgram();
  gl::glAttachShader(prog, vs);
  gl::glAttachShader(prog, fs);
  gl::glLinkProgram(prog);
  gl::glDeleteShader(vs);
  gl::glDeleteShader(fs);
  GLint ok = 0;
  gl::glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[4096] = {};
    gl::glGetProgramInfoLog(prog, sizeof log, nullptr, log);
    nds_note("display: a program does not link: %s", log);
    return 0;
  }
  return prog;
}

namespace {

// The compose program without the light (fx kinds other than 2 add none)
// or with it.
ComposeProg compose_program(bool light) {
  std::string src = kComposeFrag;
  std::string fx = light ? std::string(kFxGlsl)
                         : "const int u_fx_kind = 0;\nvec3 fx_light(vec2 q) { return vec3(0.0); }\n";
  src.replace(src.find("@FX@"), 4, fx);
  ComposeProg c;
  c.prog = gl_program(kFullscreenVert, src.c_str());
  if (!c.prog) return c;
  c.view = gl::glGetUniformLocation(c.prog, "u_view");
  c.atop = gl::glGetUniformLocation(c.prog, "u_atop");
  c.fx_kind = gl::glGetUniformLocation(c.prog, "u_fx_kind");
  c.fx = gl::glGetUniformLocation(c.prog, "u_fx");
  c.fx2 = gl::glGetUniformLocation(c.prog, "u_fx2");
  return c;
}

OutputProg output_program(int path, int n = 1, bool ds = false) {
  std::string src = kOutputFrag;
  src.replace(src.find("@PATH@"), 6, std::to_string(path));
  src.replace(src.find("@N@"), 3, std::to_string(n));
  src.replace(src.find("@DS@"), 4, ds ? "1" : "0");
  OutputProg o;
  o.prog = gl_program(kFullscreenVert, src.c_str());
  if (!o.prog) return o;
  o.view = gl::glGetUniformLocation(o.prog, "u_view");
  o.size = gl::glGetUniformLocation(o.prog, "u_size");
  o.canvas = gl::glGetUniformLocation(o.prog, "u_canvas");
  o.top = gl::glGetUniformLocation(o.prog, "u_top");
  o.bottom = gl::glGetUniformLocation(o.prog, "u_bottom");
  return o;
}

}  // namespace

bool compose_init() {
  if (g.tried) return g.ok;
  g.tried = true;
  for (int light = 0; light < 2; ++light)
    if (!(g.comp[light] = compose_program(light != 0)).prog) return false;
  for (int path = 0; path < 4; ++path)
    if (!(g.out[path] = output_program(path)).prog) return false;
  if (!(g.block_prog = gl_program(kFullscreenVert, kBlockFrag))) return false;
  g.block_s = gl::glGetUniformLocation(g.block_prog, "u_inv_s");
  g.words_tex = gl::new_texture(GL_RG32UI, 256, 384, GL_NEAREST);
  gl::glCreateVertexArrays(1, &g.empty_vao);
  g.blank3d = gl::new_texture(GL_RGBA8, 256, 192, GL_NEAREST);
  static std::vector<u8> zero(256 * 192 * 4);
  gl::glTextureSubImage2D(g.blank3d, 0, 0, 0, 256, 192, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
  g.ok = true;
  return true;
}

namespace {

void pic_target(PicTarget& pic, int s, int rows = 0) {
  if (pic.scale == s && pic.tex) return;
  if (pic.tex) gl::glDeleteTextures(1, &pic.tex);
  if (pic.fbo) gl::glDeleteFramebuffers(1, &pic.fbo);
  pic.tex = gl::new_texture(GL_RGBA8, 256 * s, rows ? rows : 384 * s, GL_LINEAR);
  gl::glCreateFramebuffers(1, &pic.fbo);
  gl::glNamedFramebufferTexture(pic.fbo, GL_COLOR_ATTACHMENT0, pic.tex, 0);
  pic.scale = s;
}

// The block pass a picture in blocks still owes.
void fill_pic() {
  if (!g.pic_due) return;
  g.pic_due = false;
  plain_state();
  gl::glBindFramebuffer(GL_FRAMEBUFFER, g.pic.fbo);
  gl::glViewport(0, 0, 256 * g.pic.scale, 384 * g.pic.scale);
  gl::glUseProgram(g.block_prog);
  gl::glProgramUniform4f(g.block_prog, g.block_s, 1.0f / static_cast<float>(g.pic.scale), 0.0f, 0.0f, 0.0f);
  gl::glBindTextureUnit(0, g.ds.tex);
  gl::glBindVertexArray(g.empty_vao);
  gl::glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace

PicTarget const& compose_pic_read(int s) {
  if (g.pic.scale != s) return compose_pic_target(s);
  fill_pic();
  return g.pic;
}

u32 compose_pic_tex(int s) {
  if (g.pic.scale != s) compose_pic_target(s);
  return g.pic.tex;
}

PicTarget const& compose_pic_target(int s) {
  if (g.pic.scale == s) fill_pic();
  g.pic_due = false;
  pic_target(g.pic, s);
  g.pic_blocks = false;  // the caller may draw into it
  return g.pic;
}

void compose_upload(u32 const* words) {
  gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl::glTextureSubImage2D(g.words_tex, 0, 0, 0, 256, 384, GL_RG_INTEGER, GL_UNSIGNED_INT, words);
  for (int half = 0; half < 2; ++half) {
    u32 any = 0;
    u32 const* w = words + static_cast<size_t>(half) * 256 * 192 * 2;
    for (int i = 0; i < 256 * 192; ++i) any |= w[2 * i];
    g.has_3d[half] = ((any >> 24) & 3u) != 0;
  }
}

bool compose_wants_3d(bool a_on_top) { return g.has_3d[a_on_top ? 0 : 1]; }

void compose_draw(int s, bool a_on_top, DisplayFx const& fx, u32 tex3d) {
  g.pic_due = false;  // drawn over
  PicTarget const& pic = compose_pic_target(s);
  // Only engine A's pixels that ask for the 3D (and the light on them) vary
  // within a DS pixel; without them the picture is the DS-size one in
  // blocks, composed once.
  bool block = s > 1 && !compose_wants_3d(a_on_top);
  if (block) pic_target(g.ds, 1, 512);
  int cs = block ? 1 : s;
  plain_state();
  gl::glBindFramebuffer(GL_FRAMEBUFFER, block ? g.ds.fbo : pic.fbo);
  gl::glViewport(0, 0, 256 * cs, 384 * cs);
  ComposeProg const& c = g.comp[fx.kind == 2 ? 1 : 0];
  gl::glUseProgram(c.prog);
  gl::glProgramUniform4f(c.prog, c.view, 0.0f, 0.0f, 256.0f * cs, 384.0f * cs);
  gl::glProgramUniform1i(c.prog, c.atop, a_on_top ? 1 : 0);
  gl::glProgramUniform1i(c.prog, c.fx_kind, fx.kind);
  gl::glProgramUniform4f(c.prog, c.fx, fx.time, fx.level, fx.pulse, fx.flash);
  gl::glProgramUniform4f(c.prog, c.fx2, fx.heat, fx.phase, 0.0f, 0.0f);
  gl::glBindTextureUnit(0, g.words_tex);
  gl::glBindTextureUnit(1, tex3d ? tex3d : g.blank3d);
  gl::glBindVertexArray(g.empty_vao);
  gl::glDrawArrays(GL_TRIANGLES, 0, 3);
  // the block pass waits for the first reader of the picture
  g.pic_blocks = block;
  g.pic_due = block;
}

void compose_output(u32 fbo, int W, int H, int layout, float x, float y, float w, float h, int s, int filter,
                    u32 pic_tex) {
  LayoutGeometry geo = layout_geometry(layout);
  plain_state();
  gl::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl::glViewport(0, 0, W, H);
  // The output shader's own choice, in its float arithmetic: a filter when
  // the window is larger than the canvas, else sharp when it is at least
  // the picture's size, else the mean.
  float kx = (w / static_cast<float>(geo.cw)) / static_cast<float>(s);
  int path = filter > 0 && filter < 4 && kx * static_cast<float>(s) > 1.0f ? filter : kx >= 1.0f ? 0 : 4;
  OutputProg* op = path < 4 ? &g.out[path] : nullptr;
  // the filters read a picture in blocks only at block centres: there the
  // DS-size picture gives the same texels for one fetch each
  bool ds_taps = path >= 1 && path <= 3 && g.pic_blocks && pic_tex == g.pic.tex && g.pic.scale == s;
  bool reads_ds = false;  // only the DS-size picture
  if (ds_taps) {
    if (!g.taps_tried[path]) g.taps_ds[path] = output_program(path, 1, true);
    g.taps_tried[path] = true;
    if (g.taps_ds[path].prog) op = &g.taps_ds[path];
    reads_ds = op == &g.taps_ds[path];
  }
  if (!op) {
    int n = std::clamp(static_cast<int>(std::ceil(1.0f / kx)), 1, 8);
    if (!g.mean_tried[n]) g.mean[n] = output_program(4, n);
    g.mean_tried[n] = true;
    op = &g.mean[n];
    if (g.pic_blocks && pic_tex == g.pic.tex && g.pic.scale == s) {
      if (!g.mean_ds_tried[n]) g.mean_ds[n] = output_program(4, n, true);
      g.mean_ds_tried[n] = true;
      if (g.mean_ds[n].prog) op = &g.mean_ds[n];
      reads_ds = op == &g.mean_ds[n];
    }
    if (!op->prog) {
      gl::glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      gl::glClear(GL_COLOR_BUFFER_BIT);
      return;
    }
  }
  if (!reads_ds && pic_tex == g.pic.tex && g.pic_due) {
    fill_pic();
    gl::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl::glViewport(0, 0, W, H);
  }
  OutputProg const& o = *op;
  gl::glUseProgram(o.prog);
  gl::glProgramUniform4f(o.prog, o.view, x, static_cast<float>(H) - y - h, w, h);
  gl::glProgramUniform4f(o.prog, o.size, 256.0f * s, 384.0f * s, static_cast<float>(s),
                         static_cast<float>(filter));
  gl::glProgramUniform4f(o.prog, o.canvas, static_cast<float>(geo.cw), static_cast<float>(geo.ch), 0.0f,
                         0.0f);
  gl::glProgramUniform4f(o.prog, o.top, static_cast<float>(geo.sx[0]), static_cast<float>(geo.sy[0]),
                         geo.shown[0] ? 1.0f : 0.0f, 0.0f);
  gl::glProgramUniform4f(o.prog, o.bottom, static_cast<float>(geo.sx[1]), static_cast<float>(geo.sy[1]),
                         geo.shown[1] ? 1.0f : 0.0f, 0.0f);
  gl::glBindTextureUnit(0, pic_tex);
  gl::glBindTextureUnit(1, g.ds.tex);
  gl::glBindVertexArray(g.empty_vao);
  gl::glDrawArrays(GL_TRIANGLES, 0, 3);
}

u32 compose_blank3d() { return g.blank3d; }
