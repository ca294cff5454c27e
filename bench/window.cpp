// The demo cartridge in a window at the DS's pace on Mesa's software
// renderer: a private Xvfb with a 1920x1080 screen, four rendering threads.
// From the runner's closing lines (the frames after the first 60):
//   window_fps_auto           frames a second at the automatic scale, the
//                             slowest of the four filters
//   window_late_auto          late frames there, the most of the four
//   window_fps_scale4         frames a second at --scale 4, sharp
//   window_late_scale4        late frames there
//   window_picture_ms_scale4  one picture's cost at --scale 4, sharp, with
//                             pictures uncapped: a second over the pictures
//                             drawn in it (the game's own frames included)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "xvfb.h"

namespace {

std::string g_build;

struct Closing {
  double fps = -1;
  double pictures = -1;  // a second
  long late = -1;
};

// A run of 360 VBlanks; its closing pace lines.
Closing paced_run(std::vector<std::string> extra) {
  std::vector<std::string> args = {g_build + "/bin/stagehand-test",
                                   g_build + "/cart/demo.nds",
                                   "--window",
                                   "--mute",
                                   "--vblanks",
                                   "360",
                                   "--no-dump",
                                   "--out",
                                   "/tmp/stagehand-bench-window"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string log = "/tmp/stagehand-bench-window.log";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Closing c;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_window: the run failed (status %d)\n", status);
    return c;
  }
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::size_t at = line.find("after the first 60 frames: ");
    if (at != std::string::npos) {
      char* rest = nullptr;
      c.fps = std::strtod(line.c_str() + at + 27, &rest);
      if (rest && std::strncmp(rest, " frames and ", 12) == 0) c.pictures = std::atof(rest + 12);
    }
    at = line.find(" frames late (");
    if (at != std::string::npos) {
      std::size_t from = line.rfind("display: ", at);
      if (from != std::string::npos) c.late = std::atol(line.c_str() + from + 9);
    }
  }
  return c;
}

}  // namespace

int main() {
  g_build = STAGEHAND_BUILD_DIR;
  pid_t xvfb = start_xvfb("1920x1080x24");
  if (xvfb < 0) {
    std::fprintf(stderr, "bench_window: no Xvfb\n");
    return 1;
  }
  setenv("LP_NUM_THREADS", "4", 1);
  Closing slowest;
  long most_late = 0;
  bool failed = false;
  for (char const* filter : {"sharp", "bilinear", "bicubic", "soft"}) {
    Closing c = paced_run({"--filter", filter});
    failed = failed || c.fps < 0 || c.late < 0;
    if (slowest.fps < 0 || c.fps < slowest.fps) slowest = c;
    most_late = std::max(most_late, c.late);
  }
  Closing s4 = paced_run({"--scale", "4", "--filter", "sharp"});
  Closing free4 = paced_run({"--fps", "uncapped", "--scale", "4", "--filter", "sharp"});
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  if (failed || s4.fps < 0 || s4.late < 0 || free4.pictures <= 0) return 1;
  std::printf("window_fps_auto: %.2f frames/s\n", slowest.fps);
  std::printf("window_late_auto: %ld frames\n", most_late);
  std::printf("window_fps_scale4: %.2f frames/s\n", s4.fps);
  std::printf("window_late_scale4: %ld frames\n", s4.late);
  std::printf("window_picture_ms_scale4: %.2f ms\n", 1000.0 / free4.pictures);
  return 0;
}
