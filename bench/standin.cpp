// Whole-process speed of a headless stand-in run: the Velvet Rush stand-in
// on its product runner played through its scripted song (title, menus,
// song, results) without dumps, as VBlanks a second.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "child_runs.h"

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
  double secs = median_run_seconds({runner, cart, "--vblanks", vblanks, "--input", script, "--no-dump",
                                    "--out", "/tmp/stagehand-bench-standin"},
                                   5, "standin");
  if (secs < 0) return 1;
  std::printf("standin_vblanks_per_s: %.0f VBlanks/s\n", std::stod(vblanks) / secs);
  return 0;
}
