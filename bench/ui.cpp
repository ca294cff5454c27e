// One options-bar frame with the bar shown and no menu open, in a window at
// scale 3 (under Xvfb with Mesa's llvmpipe in CI): ui_frame_ms, the median
// over 300 frames of the UI frame and its drawing finished on the GPU.
// Without a DISPLAY it starts a private Xvfb server.
#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/gl.h"
#include "game/ui/ryx_ui.h"
#include "machine/config.h"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A private Xvfb server large enough for the scale-3 window; its pid, or -1.
pid_t start_xvfb() {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    std::string out = std::to_string(fd[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", out.c_str(), "-screen", "0", "2048x1536x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd[1]);
  char number[32] = {};
  ssize_t n = pid > 0 ? read(fd[0], number, sizeof number - 1) : -1;
  close(fd[0]);
  if (n <= 0) {
    if (pid > 0) kill(pid, SIGTERM);
    return -1;
  }
  number[std::strcspn(number, "\n")] = 0;
  setenv("DISPLAY", (std::string(":") + number).c_str(), 1);
  return pid;
}

}  // namespace

int main() {
  pid_t xvfb = -1;
  char const* display = std::getenv("DISPLAY");
  if (!display || !*display) xvfb = start_xvfb();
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
