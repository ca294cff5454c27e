// A private Xvfb server for benchmarks that need a window on a machine
// without a display.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Starts Xvfb with a screen of that size and points DISPLAY at it; its
// pid, or -1.
inline pid_t start_xvfb(char const* screen = "1280x1024x24") {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    std::string out = std::to_string(fd[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", out.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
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

// Stops a server start_xvfb started (nothing for -1).
inline void stop_xvfb(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}
