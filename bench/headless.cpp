// Whole-process figures of headless runs of the test runner on the full test
// cartridge, without dumps (the bench build has the main build's
// optimisation):
//   headless_fps           6,000 VBlanks, frames a second (median of 5)
//   headless_x_realtime    the same against the DS's own rate
//   headless_fps_process   20,000 VBlanks, frames a second (median of 5)
//   boot_ms                start to exit of a run of one VBlank (median of 9)
//   headless_rss_mb        peak resident memory over 100,000 VBlanks
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "child_runs.h"

namespace {

std::string g_runner, g_cart;

std::vector<std::string> args(int vblanks) {
  return {g_runner,    g_cart,  "--vblanks",           std::to_string(vblanks),
          "--no-dump", "--out", "/tmp/stagehand-bench"};
}

// Peak resident set of one run in KiB, or -1 when it fails.
long peak_rss_kb(int vblanks) {
  pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stderr);
    std::string count = std::to_string(vblanks);
    execl(g_runner.c_str(), g_runner.c_str(), g_cart.c_str(), "--vblanks", count.c_str(), "--no-dump",
          "--out", "/tmp/stagehand-bench", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "headless: the run failed (status %d)\n", status);
    return -1;
  }
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  std::string build = STAGEHAND_BUILD_DIR;
  g_runner = build + "/bin/stagehand-test";
  g_cart = build + "/cart/full.nds";
  if (access(g_runner.c_str(), X_OK) != 0 || access(g_cart.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "headless: %s or %s is missing\n", g_runner.c_str(), g_cart.c_str());
    return 1;
  }
  double secs = median_run_seconds(args(6000), 5, "headless");
  double secs_long = median_run_seconds(args(20000), 5, "headless");
  double secs_boot = median_run_seconds(args(1), 9, "headless");
  long rss = peak_rss_kb(100000);
  if (secs < 0 || secs_long < 0 || secs_boot < 0 || rss < 0) return 1;
  double fps = 6000 / secs;
  std::printf("headless_fps: %.0f frames/s\n", fps);
  std::printf("headless_x_realtime: %.1f x\n", fps / (67027964.0 / 1120380.0));
  std::printf("headless_fps_process: %.0f frames/s\n", 20000 / secs_long);
  std::printf("boot_ms: %.2f ms\n", 1000 * secs_boot);
  std::printf("headless_rss_mb: %.1f MiB\n", static_cast<double>(rss) / 1024.0);
  return 0;
}
