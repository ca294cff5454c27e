/*
 * Builds folder paths that end in '/', so a caller can append names directly. SDL's strings are
 * copied and freed at once, and a null from SDL comes out as an empty string.
 */
#include "data_folder.h"

#include <SDL2/SDL_filesystem.h>
#include <SDL2/SDL_stdinc.h>
#include <sys/stat.h>

std::string data_folder_base() {
  std::string base;
  if (char* p = SDL_GetBasePath()) {
    base = p;
    SDL_free(p);
  }
  if (!base.empty() && base.back() != '/') base += '/';
  return base;
}

bool data_folder_portable(std::string const& base) {
  struct stat st;
  return stat((base + "portable.txt").c_str(), &st) == 0;
}

std::string data_folder_of(std::string const& base, char const* name) {
  if (data_folder_portable(base)) return base + "userdata/" + name + "/";
  std::string dir;
  if (char* p = SDL_GetPrefPath("ryx-native", name)) {
    dir = p;
    SDL_free(p);
  }
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}
