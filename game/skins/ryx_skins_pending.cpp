// Defaults for the services of ryx_skins_pending.h, weak so that the real
// definitions win wherever they are linked.
#include "game/skins/ryx_skins_pending.h"

#include <SDL2/SDL_filesystem.h>
#include <SDL2/SDL_stdinc.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/log.h"

namespace ryx {

[[gnu::weak]] std::string game_skins_folder() { return "skins"; }

[[gnu::weak]] std::string exe_dir() {
  char* base = SDL_GetBasePath();
  std::string dir = base ? base : "./";
  SDL_free(base);
  return dir;
}

[[gnu::weak]] void settings_save() {}

[[gnu::weak]] bool write_file_atomic(std::string const& path, void const* data, size_t size,
                                     std::string& error) {
  std::string const tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  auto const* p = static_cast<char const*>(data);
  size_t left = size;
  bool ok = true;
  while (ok && left > 0) {
    ssize_t const n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= size_t(n);
    }
  }
  ok = ok && ::fsync(fd) == 0;
  if (!ok) error = std::strerror(errno ? errno : EIO);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace ryx

[[gnu::weak]] void display_set_texture_packs(std::vector<std::string> const& folders) {
  nds_note("ryx skins: %zu texture-pack folders (no texture packs in this build)", folders.size());
}

[[gnu::weak]] void SDL_ShowOpenFileDialog(SDL_DialogFileCallback callback, void* userdata, SDL_Window*,
                                          SDL_DialogFileFilter const*, int, char const*, bool) {
  if (callback) callback(userdata, nullptr, -1);
}
