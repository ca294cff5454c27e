/*
 * Reads files out of the cartridge dump and turns paletted pictures into OpenGL textures.
 * game_texture fetches texels and palette through rom_file, which unpacks compressed files, then
 * has texture_rgba expand them and rgba_texture upload the result. The loaded dump and the texture
 * cache are shared by all callers and have no lock, so calls that touch them must not overlap.
 */
#include "ryx_romgfx.h"

#include <map>

#include "display/gl.h"
#include "machine/config.h"
#include "machine/log.h"
#include "platform/cart_view.h"

namespace ryx {

namespace {

// Set before the load is tried, so a dump that failed to load is not tried again on each call.
bool g_read = false;
// the dump byte for byte, with its file system walked once (each directory
// at most once, down to 16 levels)
CartView g_rom;

std::map<std::string, GameTex>& cache() {
  static std::map<std::string, GameTex> c;
  return c;
}

}  // namespace

u32 rgba_texture(u8 const* rgba, int w, int h) {
  if (!gl::glCreateTextures) return 0;  // no GL context
  // Errors left by earlier GL calls are drained first; otherwise the check at the end would blame
  // them on this texture and delete it.
  while (gl::glGetError() != GL_NO_ERROR) {
  }
  GLuint tex = 0;
  gl::glCreateTextures(GL_TEXTURE_2D, 1, &tex);
  if (!tex) return 0;
  gl::glTextureStorage2D(tex, 1, GL_RGBA8, w, h);
  gl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl::glTextureSubImage2D(tex, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl::glTextureParameteri(tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl::glTextureParameteri(tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (gl::glGetError() != GL_NO_ERROR) {
    gl::glDeleteTextures(1, &tex);
    return 0;
  }
  return tex;
}

// Each flag byte describes up to eight items, highest bit first: a clear bit copies one literal
// byte, a set bit reads two bytes that point back into the output.
std::vector<u8> lz77_decode(std::vector<u8> const& data) {
  std::vector<u8> out;
  if (data.size() < 4) return out;
  // The size is 24 bits, low byte first: header bytes 10 05 01 00 declare 261 bytes.
  std::size_t size = data[1] | data[2] << 8 | static_cast<std::size_t>(data[3]) << 16;
  out.reserve(size);
  std::size_t p = 4;
  while (out.size() < size && p < data.size()) {
    u8 flags = data[p++];
    for (int bit = 7; bit >= 0 && out.size() < size; --bit) {
      if (!(flags >> bit & 1)) {
        if (p >= data.size()) return out;
        out.push_back(data[p++]);
        continue;
      }
      if (p + 1 >= data.size()) return out;
      std::size_t length = (data[p] >> 4) + 3;
      // The pair 20 02 means length 2 + 3 = 5 and distance 2 + 1 = 3. Lengths run from 3 to 18,
      // distances from 1 to 4096.
      std::size_t distance = ((data[p] & 0x0F) << 8 | data[p + 1]) + 1;
      p += 2;
      if (distance > out.size()) return out;
      // Copying byte by byte matters because the source may overlap what is being written:
      // distance 1 with length 5 repeats the last byte five times.
      for (std::size_t k = 0; k < length && out.size() < size; ++k) out.push_back(out[out.size() - distance]);
    }
  }
  return out;
}

std::vector<u8> rom_file(std::string const& name) {
  if (!g_read) {
    g_read = true;
    g_rom.load(g_cfg.rom);
  }
  std::vector<u8> bytes = g_rom.file(name);
  if (bytes.size() >= 4 && bytes[0] == 0x10) return lz77_decode(bytes);
  return bytes;
}

std::vector<u8> texture_rgba(std::vector<u8> const& texels, std::vector<u8> const& palette, int format,
                             int width, int height) {
  if (width < 1 || height < 1 || width > kGameTexMaxSide || height > kGameTexMaxSide) return {};
  u64 n = static_cast<u64>(width) * static_cast<u64>(height);
  u32 bits = format == 2 ? 2 : 4;
  if (texels.size() < n * bits / 8 || palette.size() < 4) return {};
  std::vector<u8> rgba(n * 4, 0);
  for (u64 i = 0; i < n; ++i) {
    // The first texel sits in the lowest bits: byte 0x21 holds indices 1 then 2 at 4 bits, and
    // 0xE4 holds 0, 1, 2, 3 at 2 bits.
    u32 index = bits == 2 ? texels[i >> 2] >> ((i & 3) * 2) & 3 : texels[i >> 1] >> ((i & 1) * 4) & 15;
    if (index == 0 || index * 2 + 1 >= palette.size()) continue;
    u32 c = palette[index * 2] | palette[index * 2 + 1] << 8;
    u8* px = &rgba[i * 4];
    // Scales 0..31 to 0..255 rounding down, so 31 gives 255 and 16 gives 131.
    px[0] = static_cast<u8>((c & 31) * 255 / 31);
    px[1] = static_cast<u8>((c >> 5 & 31) * 255 / 31);
    px[2] = static_cast<u8>((c >> 10 & 31) * 255 / 31);
    px[3] = 255;
  }
  return rgba;
}

GameTex game_texture(std::string const& texture, std::string const& palette, int format, int width,
                     int height) {
  // Format and size are not part of the key, so the first call for a pair settles them for later
  // calls.
  std::string key = texture + "@" + palette;
  auto found = cache().find(key);
  if (found != cache().end()) return found->second;
  // The zero entry goes in before any check, so each early return below leaves the failure cached
  // and it is logged once.
  GameTex& entry = cache()[key];
  if (width < 1 || height < 1 || width > kGameTexMaxSide || height > kGameTexMaxSide) {
    nds_note("ryx romgfx: %s (%s) %dx%d is no texture size", texture.c_str(), palette.c_str(), width, height);
    return entry;
  }
  std::vector<u8> rgba = texture_rgba(rom_file("data/3d/" + texture + ".ntft"),
                                      rom_file("data/3d/" + palette + ".ntfp"), format, width, height);
  if (rgba.empty()) {
    nds_note("ryx romgfx: no %s / %s on this cartridge", texture.c_str(), palette.c_str());
    return entry;
  }
  u32 tex = rgba_texture(rgba.data(), width, height);
  if (!tex) {
    nds_note("ryx romgfx: %s (%s): the texture could not be made", texture.c_str(), palette.c_str());
    return entry;
  }
  entry = {tex, width, height};
  nds_note("ryx romgfx: %s (%s) %dx%d from the cartridge", texture.c_str(), palette.c_str(), width, height);
  return entry;
}

void romgfx_reset_for_tests() {
  g_read = false;
  g_rom = CartView();
  cache().clear();
}

}  // namespace ryx
