/* A fake child process for the process tests: writes its arguments and its
 * working directory to standard output and to standard error, then acts by
 * its first argument:
 *   exit N     ends with exit code N
 *   sleep S    sleeps S seconds, then ends with 0
 *   fds        also writes the descriptors it holds ("fds: 0 1 2") to
 *              standard output, then ends with 0
 * With no argument it ends with 0. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void say(FILE* f, const char* tag, int argc, char** argv, const char* cwd) {
  for (int i = 0; i < argc; ++i) fprintf(f, "%s arg %d: %s\n", tag, i, argv[i]);
  fprintf(f, "%s cwd: %s\n", tag, cwd);
  fflush(f);
}

int main(int argc, char** argv) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) strcpy(cwd, "?");
  say(stdout, "out", argc, argv, cwd);
  say(stderr, "err", argc, argv, cwd);
  if (argc >= 3 && strcmp(argv[1], "exit") == 0) return atoi(argv[2]);
  if (argc >= 3 && strcmp(argv[1], "sleep") == 0) {
    sleep((unsigned)atoi(argv[2]));
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "fds") == 0) {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return 2;
    int own = dirfd(d);
    int fds[256], n = 0;
    struct dirent* e;
    while ((e = readdir(d)) && n < 256) {
      if (e->d_name[0] == '.') continue;
      int fd = atoi(e->d_name);
      if (fd != own) fds[n++] = fd;
    }
    closedir(d);
    /* readdir's order is not numeric */
    for (int i = 1; i < n; ++i)
      for (int j = i; j > 0 && fds[j - 1] > fds[j]; --j) {
        int t = fds[j];
        fds[j] = fds[j - 1];
        fds[j - 1] = t;
      }
    printf("fds:");
    for (int i = 0; i < n; ++i) printf(" %d", fds[i]);
    printf("\n");
    fflush(stdout);
  }
  return 0;
}
