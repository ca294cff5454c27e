// Whole-process speed of a headless stand-in run: the Velvet Rush stand-in
// on its product runner played through its scripted song (title, menus,
// song, results) without dumps, as VBlanks a second.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main() {
  std::string build = STAGEHAND_BUILD_DIR;
  std::string runner = build + "/bin/RYX-standin";
  std::string cart = build + "/standin/ryx.nds";
  std::ifstream plan(build + "/standin/ryx_song.plan");
  std::string vblanks, script;
  std::getline(plan, vblanks);
  std::getline(plan, script);
  if (access(runner.c_str(), X_OK) != 0 || access(cart.c_str(), R_OK) != 0 || script.empty()) {
    std::fprintf(stderr, "standin: %s, %s or its plan is missing\n", runner.c_str(), cart.c_str());
    return 1;
  }
  std::vector<double> secs;
  for (int round = 0; round < 5; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      freopen("/dev/null", "w", stderr);
      execl(runner.c_str(), runner.c_str(), cart.c_str(), "--vblanks", vblanks.c_str(), "--input",
            script.c_str(), "--no-dump", "--out", "/tmp/stagehand-bench-standin",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "standin: the run failed (status %d)\n", status);
      return 1;
    }
    secs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(secs.begin(), secs.end());
  std::printf("standin_vblanks_per_s: %.0f VBlanks/s\n", std::stod(vblanks) / secs[secs.size() / 2]);
  return 0;
}
