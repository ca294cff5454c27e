// The OpenGL 3D renderer under Mesa's software renderer (a private Xvfb
// when no display is set; as many rendering threads as LP_NUM_THREADS
// says, one a core when it is unset). Figures:
//   gl3d_ms_scale1   one frame (upload, polygons, fog, glFinish) of 2,048
//                    textured triangles covering the screen about twice,
//                    fog on, at scale 1: median of 100 frames
//   gl3d_ms_scale4   the same at scale 4
//   gl3d_draw_calls  draw calls of one cube frame (runs of equal state, the
//                    fog pass included): the most over 60 frames
//   gl3d_upload_us   the texture and palette VRAM upload of a frame: median
//   window_fps_cube  the cube in a window at --fps uncapped --scale 1
//   window_fps_demo  the demo cartridge the same way
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "child_runs.h"
#include "cube_boot.h"
#include "display/display.h"
#include "display/gl.h"
#include "display/render_gl.h"
#include "machine/audio.h"
#include "machine/nds.h"
#include "timing.h"
#include "video/gx.h"
#include "xvfb.h"

namespace {

// 1,024 textured quads in two layers of 16 x 16 cells, in five opaque
// texture formats, fog on.
Render3dJob synthetic_job() {
  Render3dJob job;
  job.valid = 1;
  job.disp3dcnt = 0x0089;  // textures, blending, fog
  job.clear_color = 0x001F2108 | 1u << 15;
  job.clear_depth = 0x7FFF;
  job.fog_color = 0x001F7FFF;
  for (int i = 0; i < 32; ++i) job.fog_table[i] = static_cast<u8>(i * 4);
  job.tex.resize(kGxTexBytes);
  job.pal.resize(kGxPalBytes);
  std::mt19937 rng(3);
  for (u8& b : job.tex) b = static_cast<u8>(rng());
  for (u8& b : job.pal) b = static_cast<u8>(rng());
  int const formats[] = {2, 3, 4, 5, 7};
  for (int layer = 0; layer < 2; ++layer)
    for (int cy = 0; cy < 16; ++cy)
      for (int cx = 0; cx < 16; ++cx) {
        int k = (layer * 256 + cy * 16 + cx);
        u32 fmt = static_cast<u32>(formats[k % 5]);
        u32 tp = static_cast<u32>(k * 64) | 3u << 16 | 2u << 20 | 2u << 23 | fmt << 26;
        GxPoly p{};
        p.first = static_cast<u32>(job.verts.size());
        p.count = 4;
        p.attr = 0x001F8000;  // opaque, fogged
        p.tex_param = tp;
        p.pltt_base = static_cast<u32>(k & 0xFF);
        job.polys.push_back(p);
        float x0 = static_cast<float>(cx * 16), y0 = static_cast<float>(cy * 12);
        float xs[4] = {x0, x0, x0 + 16, x0 + 16}, ys[4] = {y0, y0 + 12, y0 + 12, y0};
        for (int v = 0; v < 4; ++v) {
          GxVertex g{};
          g.z = layer ? -1000 : 1000;
          g.w = 4096 + layer * 512;
          g.sx = xs[v];
          g.sy = ys[v];
          g.ix = static_cast<i16>(xs[v]);
          g.iy = static_cast<i16>(ys[v]);
          g.r = 31.9375f;
          g.g = 20.0f + static_cast<float>(v);
          g.b = 31.9375f;
          g.s = (v >= 2) ? 32.0f : 0.0f;
          g.t = (v == 1 || v == 2) ? 32.0f : 0.0f;
          job.verts.push_back(g);
        }
      }
  return job;
}

double frame_ms(Render3dJob const& job, int scale) {
  GlTarget t;
  render_target(t, scale);
  std::vector<double> ms;
  for (int i = 0; i < 110; ++i) {
    auto t0 = Clock::now();
    render_draw(job, t);
    gl::glFinish();
    if (i >= 10) ms.push_back(since_us(t0) / 1000.0);
  }
  return median(ms);
}

// Timings of the renderer's uploads of the two VRAM copies.
PFNGLNAMEDBUFFERSUBDATAPROC g_real_sub_data = nullptr;
double g_upload_us = 0;
void APIENTRY timed_sub_data(GLuint buffer, GLintptr offset, GLsizeiptr size, void const* data) {
  auto t0 = Clock::now();
  g_real_sub_data(buffer, offset, size, data);
  if (size == kGxTexBytes || size == kGxPalBytes) g_upload_us += since_us(t0);
}

double upload_us(Render3dJob const& job) {
  GlTarget t;
  render_target(t, 1);
  g_real_sub_data = gl::glNamedBufferSubData;
  gl::glNamedBufferSubData = timed_sub_data;
  std::vector<double> us;
  for (int i = 0; i < 110; ++i) {
    g_upload_us = 0;
    render_draw(job, t);
    gl::glFinish();
    if (i >= 10) us.push_back(g_upload_us);
  }
  gl::glNamedBufferSubData = g_real_sub_data;
  return median(us);
}

PFNGLDRAWARRAYSPROC g_real_draw = nullptr;
int g_draws = 0;
void APIENTRY counted_draw(GLenum mode, GLint first, GLsizei count) {
  ++g_draws;
  g_real_draw(mode, first, count);
}

// The cube booted in this process, its frames rendered as a window would.
int cube_draw_calls(std::string const& build) {
  if (!cube_boot(build, "/tmp/stagehand-bench-gl3d", "bench_gl3d")) return -1;
  GlTarget t;
  render_target(t, 1);
  g_real_draw = gl::glDrawArrays;
  gl::glDrawArrays = counted_draw;
  int most = 0;
  for (int f = 0; f < 60; ++f) {
    g_2d_on = true;
    if (!nds_run_frame()) break;
    audio_frame();
    g_draws = 0;
    render_draw(gx_job(), t);
    if (gx_job().valid) most = std::max(most, g_draws);
  }
  gl::glDrawArrays = g_real_draw;
  return most;
}

// Frames a second of a windowed run of a test cartridge, the start-up
// taken out: the difference of the median runs of 60 and 660 VBlanks.
double window_fps(std::string const& build, char const* cart) {
  auto seconds = [&](int n) {
    return median_run_seconds({build + "/bin/stagehand-test", build + "/cart/" + cart + ".nds", "--window",
                               "--mute", "--fps", "uncapped", "--scale", "1", "--vblanks", std::to_string(n),
                               "--no-dump", "--out", "/tmp/stagehand-bench-gl3d"},
                              3, "bench_gl3d");
  };
  double a = seconds(60), b = seconds(660);
  return a < 0 || b <= a ? -1 : 600.0 / (b - a);
}

}  // namespace

int main() {
  std::string build = STAGEHAND_BUILD_DIR;
  char const* display = std::getenv("DISPLAY");
  pid_t xvfb = display && *display ? -1 : start_xvfb();
  g_cfg.rom = "gl3d.nds";
  if (!display_open(false)) {
    std::fprintf(stderr, "bench_gl3d: no GL context (no DISPLAY, and no Xvfb to start)\n");
    stop_xvfb(xvfb);
    return 1;
  }
  Render3dJob job = synthetic_job();
  std::printf("gl3d_ms_scale1: %.3f ms\n", frame_ms(job, 1));
  std::printf("gl3d_ms_scale4: %.3f ms\n", frame_ms(job, 4));
  std::printf("gl3d_upload_us: %.1f us\n", upload_us(job));
  std::fflush(stdout);
  std::printf("window_fps_cube: %.0f frames/s\n", window_fps(build, "cube"));
  std::printf("window_fps_demo: %.0f frames/s\n", window_fps(build, "demo"));
  std::fflush(stdout);
  int draws = cube_draw_calls(build);
  if (draws < 0) {
    std::fprintf(stderr, "bench_gl3d: the cube does not boot\n");
    stop_xvfb(xvfb);
    return 1;
  }
  std::printf("gl3d_draw_calls: %d calls\n", draws);
  std::fflush(stdout);
  stop_xvfb(xvfb);
  return 0;
}
