// The compose and output passes (their GLSL in compose_glsl.h). Both draw
// one full-screen triangle from an attribute-less vertex array.
#include "compose.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "compose_glsl.h"
#include "gl.h"
#include "host_input.h"

namespace {

// A program per case, so that a software renderer, which runs every branch
// of a shader masked, pays only for the light and the filter path in use.
struct ComposeProg {
  u32 prog = 0;
  int view = -1, atop = -1, fx_kind = -1, fx = -1, fx2 = -1;
};
struct OutputProg {
  u32 prog = 0;
  int view = -1, size = -1, canvas = -1, top = -1, bottom = -1, part = -1;
};

struct Compose {
  bool tried = false, ok = false;
  ComposeProg comp[2];  // without and with the light
  OutputProg out[4];    // by path: sharp, bilinear, bicubic, soft
  // smaller than the picture, by samples a side (built when first used):
  // the pass and the one that fills its table, from the picture or from
  // the DS-size one in blocks
  OutputProg mean[9], mean_table[2][9];
  bool mean_tried[9] = {}, mean_table_tried[2][9] = {};
  u32 table_tex = 0, table_fbo = 0;   // 8 x the window's larger side
  u32 table_buf = 0, table_copy = 0;  // its copy and the buffer texture on it
  int table_w = 0;
  float table_key[10] = {};  // what the table was filled for
  OutputProg taps_ds[4];     // the filters' paths 1 to 3 on a picture in blocks (built when first used)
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

OutputProg output_program(int path, int n = 1, bool ds = false, bool table = false) {
  std::string src = kOutputFrag;
  src.replace(src.find("@PATH@"), 6, std::to_string(path));
  src.replace(src.find("@N@"), 3, std::to_string(n));
  src.replace(src.find("@DS@"), 4, ds ? "1" : "0");
  src.replace(src.find("@TABLE@"), 7, table ? "1" : "0");
  OutputProg o;
  o.prog = gl_program(kFullscreenVert, src.c_str());
  if (!o.prog) return o;
  o.view = gl::glGetUniformLocation(o.prog, "u_view");
  o.size = gl::glGetUniformLocation(o.prog, "u_size");
  o.canvas = gl::glGetUniformLocation(o.prog, "u_canvas");
  o.top = gl::glGetUniformLocation(o.prog, "u_top");
  o.bottom = gl::glGetUniformLocation(o.prog, "u_bottom");
  o.part = gl::glGetUniformLocation(o.prog, "u_part");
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

namespace {

void output_uniforms(OutputProg const& o, LayoutGeometry const& geo, float const view[4], int s, int filter) {
  gl::glUseProgram(o.prog);
  gl::glProgramUniform4f(o.prog, o.view, view[0], view[1], view[2], view[3]);
  gl::glProgramUniform4f(o.prog, o.size, 256.0f * s, 384.0f * s, static_cast<float>(s),
                         static_cast<float>(filter));
  gl::glProgramUniform4f(o.prog, o.canvas, static_cast<float>(geo.cw), static_cast<float>(geo.ch), 0.0f,
                         0.0f);
  gl::glProgramUniform4f(o.prog, o.top, static_cast<float>(geo.sx[0]), static_cast<float>(geo.sy[0]),
                         geo.shown[0] ? 1.0f : 0.0f, 0.0f);
  gl::glProgramUniform4f(o.prog, o.bottom, static_cast<float>(geo.sx[1]), static_cast<float>(geo.sy[1]),
                         geo.shown[1] ? 1.0f : 0.0f, 0.0f);
}

// The mean's table for a window of W x H, filled again only when what it
// depends on changes.
void mean_table(OutputProg const& t, LayoutGeometry const& geo, float const view[4], int W, int H, int layout,
                int s, int n, bool ds) {
  float key[10] = {view[0],
                   view[1],
                   view[2],
                   view[3],
                   static_cast<float>(W),
                   static_cast<float>(H),
                   static_cast<float>(layout),
                   static_cast<float>(s),
                   static_cast<float>(n),
                   ds ? 1.0f : 0.0f};
  int tw = std::max(W, H);
  if (tw > g.table_w) {
    if (g.table_tex) gl::glDeleteTextures(1, &g.table_tex);
    if (g.table_fbo) gl::glDeleteFramebuffers(1, &g.table_fbo);
    g.table_tex = gl::new_texture(GL_RGBA32F, 8, tw, GL_NEAREST);
    gl::glCreateFramebuffers(1, &g.table_fbo);
    gl::glNamedFramebufferTexture(g.table_fbo, GL_COLOR_ATTACHMENT0, g.table_tex, 0);
    if (!g.table_buf) {
      gl::glCreateBuffers(1, &g.table_buf);
      gl::glCreateTextures(GL_TEXTURE_BUFFER, 1, &g.table_copy);
    }
    gl::glNamedBufferData(g.table_buf, static_cast<GLsizeiptr>(tw) * 8 * 16, nullptr, GL_DYNAMIC_COPY);
    gl::glTextureBuffer(g.table_copy, GL_RGBA32F, g.table_buf);
    g.table_w = tw;
  } else if (std::equal(key, key + 10, g.table_key)) {
    return;
  }
  std::copy(key, key + 10, g.table_key);
  gl::glBindFramebuffer(GL_FRAMEBUFFER, g.table_fbo);
  gl::glViewport(0, 0, (n + 1) / 2 * 2, tw);
  output_uniforms(t, geo, view, s, 0);
  gl::glBindVertexArray(g.empty_vao);
  for (int screen = 0; screen < 2; ++screen) {
    gl::glColorMaski(0, screen == 0, screen == 0, screen == 1, screen == 1);
    gl::glProgramUniform4f(t.prog, t.part, static_cast<float>(screen), 0.0f, 0.0f, 0.0f);
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  gl::glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl::glBindBuffer(GL_PIXEL_PACK_BUFFER, g.table_buf);
  gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl::glReadPixels(0, 0, 8, tw, GL_RGBA, GL_FLOAT, nullptr);
  gl::glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

}  // namespace

void compose_output(u32 fbo, int W, int H, int layout, float x, float y, float w, float h, int s, int filter,
                    u32 pic_tex) {
  LayoutGeometry geo = layout_geometry(layout);
  float view[4] = {x, static_cast<float>(H) - y - h, w, h};
  plain_state();
  // The output shader's own choice, in its float arithmetic: a filter when
  // the window is larger than the canvas, else sharp when it is at least
  // the picture's size, else the mean.
  float kx = (w / static_cast<float>(geo.cw)) / static_cast<float>(s);
  int path = filter > 0 && filter < 4 && kx * static_cast<float>(s) > 1.0f ? filter : kx >= 1.0f ? 0 : 4;
  OutputProg* op = path < 4 ? &g.out[path] : nullptr;
  bool blocks = g.pic_blocks && pic_tex == g.pic.tex && g.pic.scale == s;
  // the filters read a picture in blocks only at block centres: there the
  // DS-size picture gives the same texels for one fetch each
  bool reads_ds = false;  // only the DS-size picture
  if (path >= 1 && path <= 3 && blocks) {
    if (!g.taps_tried[path]) g.taps_ds[path] = output_program(path, 1, true);
    g.taps_tried[path] = true;
    if (g.taps_ds[path].prog) op = &g.taps_ds[path];
    reads_ds = op == &g.taps_ds[path];
  }
  OutputProg const* table = nullptr;
  if (!op) {
    int n = std::clamp(static_cast<int>(std::ceil(1.0f / kx)), 1, 8);
    if (!g.mean_tried[n]) g.mean[n] = output_program(4, n);
    g.mean_tried[n] = true;
    for (int ds = blocks ? 1 : 0; ds >= 0 && !table; --ds) {
      if (!g.mean_table_tried[ds][n]) g.mean_table[ds][n] = output_program(4, n, ds != 0, true);
      g.mean_table_tried[ds][n] = true;
      if (g.mean_table[ds][n].prog) table = &g.mean_table[ds][n];
      reads_ds = table && ds;
    }
    if (!g.mean[n].prog || !table) {
      gl::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      gl::glViewport(0, 0, W, H);
      gl::glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      gl::glClear(GL_COLOR_BUFFER_BIT);
      return;
    }
    op = &g.mean[n];
    mean_table(*table, geo, view, W, H, layout, s, n, reads_ds);
  }
  if (!reads_ds && pic_tex == g.pic.tex && g.pic_due) fill_pic();
  gl::glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl::glViewport(0, 0, W, H);
  output_uniforms(*op, geo, view, s, filter);
  // the mean samples its texture where the table says
  gl::glBindTextureUnit(0, table && reads_ds ? g.ds.tex : pic_tex);
  gl::glBindTextureUnit(1, g.ds.tex);
  gl::glBindTextureUnit(2, g.table_copy);
  gl::glBindVertexArray(g.empty_vao);
  gl::glDrawArrays(GL_TRIANGLES, 0, 3);
}

u32 compose_blank3d() { return g.blank3d; }
