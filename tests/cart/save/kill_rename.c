// Preloaded (LD_PRELOAD) by the end-to-end checks of the save file: the
// rename that would put a file at the path named by STAGEHAND_KILL_RENAME
// kills the process instead, so a run dies with its temporary save file
// complete and the old save not yet replaced.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void kill_if_save(char const* to) {
  char const* save = getenv("STAGEHAND_KILL_RENAME");
  if (save && to && strcmp(save, to) == 0) kill(getpid(), SIGKILL);
}

int rename(char const* from, char const* to) {
  kill_if_save(to);
  int (*next)(char const*, char const*) = (int (*)(char const*, char const*))dlsym(RTLD_NEXT, "rename");
  return next(from, to);
}

int renameat(int from_dir, char const* from, int to_dir, char const* to) {
  kill_if_save(to);
  int (*next)(int, char const*, int, char const*) =
      (int (*)(int, char const*, int, char const*))dlsym(RTLD_NEXT, "renameat");
  return next(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, char const* from, int to_dir, char const* to, unsigned flags) {
  kill_if_save(to);
  int (*next)(int, char const*, int, char const*, unsigned) =
      (int (*)(int, char const*, int, char const*, unsigned))dlsym(RTLD_NEXT, "renameat2");
  return next(from_dir, from, to_dir, to, flags);
}
