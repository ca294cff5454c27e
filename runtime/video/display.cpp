// The display: SDL window with an OpenGL 4.5 core context, screenshots at
// DS resolution composed on the CPU.
#include "display.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gl.h"
#include "gpu2d.h"
#include "png.h"

namespace gl {
#define NDS_GL_DEFINE(type, name) type name = nullptr;
NDS_GL_FUNCTIONS(NDS_GL_DEFINE)
#undef NDS_GL_DEFINE
}  // namespace gl

namespace {

SDL_Window* g_win = nullptr;
SDL_GLContext g_ctx = nullptr;
bool g_visible = false;
// Window and picture captures asked for by a screenshot, written by the next
// presented frame of a shown window.
std::string g_capture;
std::string g_capture_pic;

std::string window_title() {
  if (!g_cfg.title.empty()) return g_cfg.title;
  std::string const& rom = g_cfg.rom;
  size_t cut = rom.find_last_of("/\\");
  return "zembla - " + (cut == std::string::npos ? rom : rom.substr(cut + 1));
}

bool fetch_gl() {
  bool ok = true;
#define NDS_GL_FETCH(type, name)                                          \
  gl::name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));       \
  if (!gl::name) {                                                        \
    nds_note("display: no %s", #name);                                    \
    ok = false;                                                           \
  }
  NDS_GL_FUNCTIONS(NDS_GL_FETCH)
#undef NDS_GL_FETCH
  return ok;
}

// Fills out with the 3D picture at scale 1 in DS pixel format.
bool read3d(u32* out) {
  if (!g_ctx) return false;
  // The 3D renderer is not in this build yet: the frame's 3D job would be
  // rendered into the scale-1 target and read back here (RGBA rows bottom
  // first, each channel (v*63+127)/255, alpha (a*31+127)/255). Until then
  // the 3D layer is empty: every pixel transparent black.
  std::memset(out, 0, sizeof(u32) * kScreenWidth * kScreenHeight);
  return true;
}

}  // namespace

std::string display_capture_path(std::string const& path, char const* tail) {
  std::string stem = path;
  if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".png") == 0) stem.resize(stem.size() - 4);
  return stem + tail;
}

bool display_open(bool show) {
  if (g_win) return true;
  if (show) {
    nds_note("display: the game window is not in this build yet");
    return false;
  }
  g_visible = false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    nds_note("display: SDL: %s", SDL_GetError());
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

  int h = 768;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.h > 0) h = std::max(384, static_cast<int>(mode.h * 0.85));
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  g_win = SDL_CreateWindow(window_title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, h / 2, h, flags);
  if (!g_win) {
    nds_note("display: no window: %s", SDL_GetError());
    return false;
  }
  g_ctx = SDL_GL_CreateContext(g_win);
  if (!g_ctx) {
    nds_note("display: no OpenGL 4.5 context: %s", SDL_GetError());
    SDL_DestroyWindow(g_win);
    g_win = nullptr;
    return false;
  }
  if (!fetch_gl()) {
    SDL_GL_DeleteContext(g_ctx);
    SDL_DestroyWindow(g_win);
    g_ctx = nullptr;
    g_win = nullptr;
    return false;
  }
  // The 3D renderer, the compose and output programs and their targets come
  // with the shown window; a hidden one only takes screenshots.
  return true;
}

bool display_frame() {
  // Only windowed runs call this, and no window opens in this build.
  return false;
}

bool display_picture_due() { return g_visible; }

void display_close() {
  // The frame statistics are those of the shown window; the window and the
  // context stay until the process ends.
}

bool display_read3d(u32* out) { return read3d(out); }

void display_shot(std::string const& path) {
  if (g_visible) {
    g_capture = display_capture_path(path, "-window.png");
    g_capture_pic = path;
  }
  static std::vector<u32> p3(kScreenWidth * kScreenHeight);
  bool have3d = read3d(p3.data());
  int top = gpu2d_top_is_a() ? 0 : 1;
  std::vector<u8> rgb(static_cast<size_t>(kScreenWidth) * kScreenHeight * 2 * 3);
  u8* o = rgb.data();
  for (int screen = 0; screen < 2; ++screen) {
    int e = screen == 0 ? top : 1 - top;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        u32 p3d = (e == 0 && have3d) ? p3[static_cast<size_t>(y) * kScreenWidth + x] : 0;
        u32 c = gpu2d_compose(g_2d[e][y][x], p3d);
        *o++ = static_cast<u8>(c >> 16);
        *o++ = static_cast<u8>(c >> 8);
        *o++ = static_cast<u8>(c);
      }
  }
  write_png(path, kScreenWidth, kScreenHeight * 2, rgb.data());
}
