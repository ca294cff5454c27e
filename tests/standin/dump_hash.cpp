// Writes the RetroAchievements Nintendo DS hash of a cartridge image (the
// launcher's dump hash) to a file: standin-dump-hash IMAGE OUT.
#include <cstdio>

extern "C" {
#include <rcheevos/rc_consoles.h>
#include <rcheevos/rc_hash.h>
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: standin-dump-hash IMAGE OUT\n");
    return 2;
  }
  char hash[33] = {};
  if (!rc_hash_generate_from_file(hash, RC_CONSOLE_NINTENDO_DS, argv[1])) {
    std::fprintf(stderr, "standin-dump-hash: no hash of %s\n", argv[1]);
    return 1;
  }
  FILE* f = std::fopen(argv[2], "w");
  if (!f || std::fprintf(f, "%s\n", hash) < 0 || std::fclose(f) != 0) {
    std::fprintf(stderr, "standin-dump-hash: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
