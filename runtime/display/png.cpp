// PNG files of the screenshots and captures; the encoder is the platform
// layer's (stored deflate, one pass).
#include "png.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "platform/picture.h"

namespace {

// Removes what a failed write left, but never anything that is not a plain
// file (a device such as /dev/full stays).
void remove_partial(std::string const& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

bool write_file(std::string const& path, std::vector<u8> const& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    nds_note("cannot write %s", path.c_str());
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    nds_note("cannot write %s", path.c_str());
    remove_partial(path);
  }
  return ok;
}

bool encode(std::string const& path, int w, int h, int channels, u8 const* px) {
  std::vector<u8> file = png_encode(w, h, channels, px);
  if (file.empty()) {
    nds_note("cannot write %s", path.c_str());
    return false;
  }
  return write_file(path, file);
}

}  // namespace

bool write_png(std::string const& path, int w, int h, u8 const* rgb) { return encode(path, w, h, 3, rgb); }

bool write_png_rgba(std::string const& path, int w, int h, u8 const* rgba) {
  return encode(path, w, h, 4, rgba);
}
