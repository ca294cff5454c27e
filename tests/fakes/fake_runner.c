/* A fake game runner for the customs tests, started in place of the runner
 * (the "customs-test-runner" port option). Every choice comes from the
 * environment, which the runner's children inherit:
 *   FAKE_RUNNER_RECORD  file to which it appends "run", one "arg N: ..."
 *                       line per argument, "cwd: ...", then (once any wait
 *                       is over) copies the file of its --save to the same
 *                       path + ".save" and appends "done"
 *   FAKE_RUNNER_WAIT_FILE  first waits (up to 20 s) until this file exists
 *                       (a test makes it once the runner that started it
 *                       has ended)
 *   FAKE_RUNNER_SAVE    text written to its --save file
 *   FAKE_RUNNER_LINE    a line printed to standard error (its log)
 *   FAKE_RUNNER_SLEEP   seconds to sleep before it ends
 *   FAKE_RUNNER_EXIT    its exit code (default 0) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* save_of(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (strcmp(argv[i], "--save") == 0) return argv[i + 1];
  return NULL;
}

static void copy_file(const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  FILE* out = fopen(to, "wb");
  if (in && out) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
  }
  if (in) fclose(in);
  if (out) fclose(out);
}

int main(int argc, char** argv) {
  const char* record = getenv("FAKE_RUNNER_RECORD");
  const char* save = save_of(argc, argv);
  FILE* r = record ? fopen(record, "a") : NULL;
  if (r) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) strcpy(cwd, "?");
    fprintf(r, "run\n");
    for (int i = 0; i < argc; ++i) fprintf(r, "arg %d: %s\n", i, argv[i]);
    fprintf(r, "cwd: %s\n", cwd);
    fflush(r);
  }
  const char* wait_for = getenv("FAKE_RUNNER_WAIT_FILE");
  for (int k = 0; wait_for && k < 2000 && access(wait_for, F_OK) != 0; ++k) usleep(10000);
  const char* text = getenv("FAKE_RUNNER_SAVE");
  if (text && save) {
    FILE* f = fopen(save, "wb");
    if (f) {
      fputs(text, f);
      fclose(f);
    }
  }
  const char* line = getenv("FAKE_RUNNER_LINE");
  if (line) fprintf(stderr, "%s\n", line);
  const char* sleep_s = getenv("FAKE_RUNNER_SLEEP");
  if (sleep_s) sleep((unsigned)atoi(sleep_s));
  if (r) {
    if (save) {
      char copy[4200];
      snprintf(copy, sizeof copy, "%s.save", record);
      copy_file(save, copy);
    }
    fprintf(r, "done\n");
    fclose(r);
  }
  const char* code = getenv("FAKE_RUNNER_EXIT");
  return code ? atoi(code) : 0;
}
