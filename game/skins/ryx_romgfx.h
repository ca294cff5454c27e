// Files and textures read from the cartridge dump on disk (the run
// configuration's rom), apart from the emulated cartridge: replacement
// files of the command line are not seen.
#pragma once

#include <string>
#include <vector>

#include "cpu/arm.h"

namespace ryx {

// A texture made from cartridge pictures; all zeros when it could not be
// made.
struct GameTex {
  u32 tex = 0;  // OpenGL texture name, 0 none
  i32 w = 0;
  i32 h = 0;
};

// Textures with a side above this are refused.
constexpr int kGameTexMaxSide = 1024;

// The bytes of one file of the cartridge's file system by its path
// ("data/3d/marker.ntft"), LZ77-decoded when it holds at least 4 bytes and
// its first is 0x10. Empty when the dump cannot be read, the path is
// unknown, its allocation entry is unusable, or a compressed file declares
// size 0. The dump is read whole on the first call and kept.
std::vector<u8> rom_file(std::string const& name);

// data/3d/<texture>.ntft with data/3d/<palette>.ntfp as one RGBA8 texture
// of width x height (format 2: 2 bits a texel, else 4), made once per pair
// and cached, failures too (logged once). Main thread, in the display's GL
// context.
GameTex game_texture(std::string const& texture, std::string const& palette, int format, int width,
                     int height);

// An RGBA8 texture of one level with linear filters made from w x h RGBA
// bytes (rows from the top); 0 without a GL context or when GL refuses it.
u32 rgba_texture(u8 const* rgba, int w, int h);

// The DS BIOS's LZ77 (type 0x10) of data, whose first 4 bytes are the
// header: up to the declared size; damaged data gives what was decoded
// before the damage.
std::vector<u8> lz77_decode(std::vector<u8> const& data);
// Texels with their BGR555 palette as RGBA bytes, rows from the top: index
// 0 and indices past the palette are transparent black. Empty when the
// texels are short, the palette holds fewer than 4 bytes, or a side is not
// 1 to kGameTexMaxSide.
std::vector<u8> texture_rgba(std::vector<u8> const& texels, std::vector<u8> const& palette, int format,
                             int width, int height);

// Tests: the dump is read again on the next call and the texture cache is
// emptied (its textures are not deleted).
void romgfx_reset_for_tests();

}  // namespace ryx
