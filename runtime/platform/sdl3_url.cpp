/*
 * Hands URLs to SDL and builds percent-encoded file URLs byte by byte.
 */
#include "sdl3_url.h"

#include <SDL.h>

#include <filesystem>

bool sdl_open_url(char const* url) { return url && SDL_OpenURL(url) == 0; }

std::string file_url(std::string const& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  // If the path cannot be made absolute, it is encoded as given.
  std::string p = ec ? path : abs.string();
  static char const kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : p) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      // High half first: a space, byte 0x20, becomes "%20".
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}
