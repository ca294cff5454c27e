// Whole-process speed of a headless run: the full test cartridge for 6,000
// VBlanks without dumps, as frames a second and against the DS's own rate.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main() {
  std::string build = STAGEHAND_BUILD_DIR;
  std::string runner = build + "/bin/stagehand-test";
  std::string cart = build + "/cart/full.nds";
  if (access(runner.c_str(), X_OK) != 0 || access(cart.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "headless: %s or %s is missing\n", runner.c_str(), cart.c_str());
    return 1;
  }
  constexpr int kFrames = 6000;
  std::vector<double> secs;
  for (int round = 0; round < 5; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      freopen("/dev/null", "w", stderr);
      execl(runner.c_str(), runner.c_str(), cart.c_str(), "--vblanks", "6000", "--no-dump", "--out",
            "/tmp/stagehand-bench", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "headless: the run failed (status %d)\n", status);
      return 1;
    }
    secs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(secs.begin(), secs.end());
  double fps = kFrames / secs[secs.size() / 2];
  std::printf("headless_fps: %.0f frames/s\n", fps);
  std::printf("headless_x_realtime: %.1f x\n", fps / (67027964.0 / 1120380.0));
  return 0;
}
