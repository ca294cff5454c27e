// Defaults for services the skins module uses before their modules are
// linked; weak, so that the real definitions win wherever they are.
#include "game/skins/ryx_skins_pending.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_filesystem.h>
#include <SDL2/SDL_stdinc.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "machine/log.h"
#include "platform/atomic_file.h"
#include "platform/sdl3_dialog.h"

namespace ryx {

[[gnu::weak]] std::string game_skins_folder() { return "skins"; }

[[gnu::weak]] std::string exe_dir() {
  char* base = SDL_GetBasePath();
  std::string dir = base ? base : "./";
  SDL_free(base);
  return dir;
}

[[gnu::weak]] void settings_save() {}

}  // namespace ryx

[[gnu::weak]] void display_set_texture_packs(std::vector<std::string> const& folders) {
  nds_note("ryx skins: %zu texture-pack folders, and no texture packs in this build", folders.size());
}

[[gnu::weak]] void SDL_ShowOpenFileDialog(SDL_DialogFileCallback callback, void* userdata, SDL_Window*,
                                          SDL_DialogFileFilter const*, int, char const*, bool) {
  SDL_SetError("no file dialog in this build");
  if (callback) callback(userdata, nullptr, -1);
}

// A new file beside path, written whole, flushed and renamed over it.
[[gnu::weak]] AtomicWriteResult atomic_write(std::string const& path, void const* data, std::size_t size,
                                             FileMode mode) {
  AtomicWriteResult r;
  std::string tmp = path + ".XXXXXX.tmp";
  int fd = ::mkstemps(tmp.data(), 4);
  if (fd < 0) {
    r.error = errno;
    return r;
  }
  r.created = true;
  ::fchmod(fd, mode == FileMode::kSecret ? 0600 : 0644);
  auto const* p = static_cast<char const*>(data);
  std::size_t left = size;
  while (left > 0) {
    ssize_t const n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      r.error = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= std::size_t(n);
  }
  if (!r.error && ::fsync(fd) != 0) r.error = errno;
  if (::close(fd) != 0 && !r.error) r.error = errno;
  if (!r.error && ::rename(tmp.c_str(), path.c_str()) != 0) r.error = errno;
  if (r.error) {
    ::unlink(tmp.c_str());
    return r;
  }
  r.ok = true;
  return r;
}
