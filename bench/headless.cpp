// Whole-process speed of a headless run: the full test cartridge for 6,000
// VBlanks without dumps, as frames a second and against the DS's own rate.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "child_runs.h"

int main() {
  std::string build = STAGEHAND_BUILD_DIR;
  std::string runner = build + "/bin/stagehand-test";
  std::string cart = build + "/cart/full.nds";
  if (access(runner.c_str(), X_OK) != 0 || access(cart.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "headless: %s or %s is missing\n", runner.c_str(), cart.c_str());
    return 1;
  }
  constexpr int kFrames = 6000;
  double secs = median_run_seconds(
      {runner, cart, "--vblanks", "6000", "--no-dump", "--out", "/tmp/stagehand-bench"}, 5, "headless");
  if (secs < 0) return 1;
  double fps = kFrames / secs;
  std::printf("headless_fps: %.0f frames/s\n", fps);
  std::printf("headless_x_realtime: %.1f x\n", fps / (67027964.0 / 1120380.0));
  return 0;
}
