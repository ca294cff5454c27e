// Frame pacing of a windowed run at the DS's pace: host frames for a few
// seconds (10 by default) with a fixed emulation load before each, in a
// real window (under Xvfb in CI). Figures:
//   pace_mean_ms       mean interval between frame ends (the DS: 16.715)
//   pace_jitter_ms     standard deviation of that interval
//   pace_late_frames   intervals of 1.5 frames or more
//   pace_wait_cpu_pct  CPU time of the main thread while it waits, as a
//                      share of the time waited (0: no spinning)
// Options: --seconds N, --vsync auto|on|off (default off: the clock paces),
// --work-ms X (emulation load per frame, default 4). Without a DISPLAY it
// starts a private Xvfb server.
#include "display/pace.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "display/display.h"
#include "machine/nds.h"
#include "platform/sdl3_time.h"
#include "xvfb.h"

namespace {

void (*g_real_sleep)(u64) = nullptr;
double g_wait_wall_ns = 0, g_wait_cpu_ns = 0;

u64 thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}

void timed_sleep(u64 when) {
  u64 w0 = SDL_GetTicksNS(), c0 = thread_cpu_ns();
  g_real_sleep(when);
  g_wait_wall_ns += static_cast<double>(SDL_GetTicksNS() - w0);
  g_wait_cpu_ns += static_cast<double>(thread_cpu_ns() - c0);
}

// The emulation of a frame: the CPU kept busy for that long.
void work(double ms) {
  u64 until = SDL_GetTicksNS() + static_cast<u64>(ms * 1e6);
  while (SDL_GetTicksNS() < until) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10, work_ms = 4;
  int vsync = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string o = argv[i], v = argv[i + 1];
    if (o == "--seconds") seconds = std::atof(v.c_str());
    if (o == "--work-ms") work_ms = std::atof(v.c_str());
    if (o == "--vsync") vsync = v == "auto" ? 0 : v == "on" ? 1 : 2;
  }
  pid_t xvfb = -1;
  char const* display = std::getenv("DISPLAY");
  if (!display || !*display) xvfb = start_xvfb();
  g_cfg.window = 1;
  g_cfg.rom = "pace.nds";
  g_cfg.scale = 1;
  g_cfg.vsync = vsync;
  g_cfg.out = "/tmp/stagehand-bench-pace";
  mkdir(g_cfg.out.c_str(), 0755);
  if (!display_open(true)) {
    std::fprintf(stderr, "bench_pace: no window (no DISPLAY, and no Xvfb to start)\n");
    if (xvfb > 0) kill(xvfb, SIGTERM);
    return 1;
  }
  PaceHost host = pace_host();
  g_real_sleep = host.sleep_until;
  host.sleep_until = timed_sleep;
  pace_set_host(host);

  int frames = static_cast<int>(seconds * 1e9 / kDsFrameNs);
  constexpr int kWarm = 60;
  std::vector<u64> ends;
  ends.reserve(frames + kWarm);
  for (int i = 0; i < frames + kWarm; ++i) {
    if (i == kWarm) g_wait_wall_ns = g_wait_cpu_ns = 0;
    work(work_ms);
    if (!display_frame()) break;
    ends.push_back(SDL_GetTicksNS());
  }
  if (ends.size() < kWarm + 2u) {  // the window was closed
    if (xvfb > 0) kill(xvfb, SIGTERM);
    return 1;
  }
  std::vector<double> d;
  for (size_t i = kWarm + 1; i < ends.size(); ++i)
    d.push_back(static_cast<double>(ends[i] - ends[i - 1]) / 1e6);
  double mean = 0, var = 0;
  for (double x : d) mean += x;
  mean /= static_cast<double>(d.size());
  int late = 0;
  for (double x : d) {
    var += (x - mean) * (x - mean);
    if (x >= 1.5 * kDsFrameNs / 1e6) ++late;
  }
  double jitter = std::sqrt(var / static_cast<double>(d.size()));
  double cpu = g_wait_wall_ns > 0 ? 100.0 * g_wait_cpu_ns / g_wait_wall_ns : 0.0;
  std::printf("pace_mean_ms: %.4f ms\n", mean);
  std::printf("pace_jitter_ms: %.4f ms\n", jitter);
  std::printf("pace_late_frames: %d frames\n", late);
  std::printf("pace_wait_cpu_pct: %.2f %%\n", cpu);
  std::fflush(stdout);
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  return 0;
}
