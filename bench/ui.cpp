// One options-bar frame with the bar shown and no menu open, in a window at
// scale 3 (under Xvfb with Mesa's llvmpipe in CI): ui_frame_ms, the median
// over 300 frames of the UI frame and its drawing finished on the GPU.
// Without a DISPLAY it starts a private Xvfb server.
#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display/display.h"
#include "display/gl.h"
#include "game/ui/ryx_ui.h"
#include "machine/config.h"
#include "xvfb.h"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
  pid_t xvfb = -1;
  char const* display = std::getenv("DISPLAY");
  if (!display || !*display) xvfb = start_xvfb("2048x1536x24");  // room for the window at 3x
  g_cfg.window = 1;
  g_cfg.rom = "ui.nds";
  g_cfg.scale = 3;
  g_cfg.vsync = 2;
  g_cfg.fps = -1;
  g_cfg.input = "none";  // no host input: the game layer stays unstarted
  g_cfg.out = "/tmp/stagehand-bench-ui";
  mkdir(g_cfg.out.c_str(), 0755);
  if (!display_open(true)) {
    std::fprintf(stderr, "bench_ui: no window (no DISPLAY, and no Xvfb to start)\n");
    if (xvfb > 0) kill(xvfb, SIGTERM);
    return 1;
  }
  // the first frames set the bar up and settle the window's size
  for (int i = 0; i < 30; ++i) display_frame();
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(display_window(), &w, &h);
  std::vector<double> times;
  for (int i = 0; i < 300; ++i) {
    gl::glFinish();
    double const t0 = now_ms();
    ryx::ui_draw(w, h);
    gl::glFinish();
    times.push_back(now_ms() - t0);
  }
  std::sort(times.begin(), times.end());
  std::printf("ui_frame_ms: %.3f ms\n", times[times.size() / 2]);
  std::fflush(stdout);
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  return 0;
}
