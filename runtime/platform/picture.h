// Pictures in files and in memory: PNG read through stb_image and written by
// our own encoder (stored deflate, no compression library), BMP read and
// written through SDL2's surfaces. In memory a picture is 8-bit RGBA, rows
// from the top, bytes R, G, B, A (SDL_PIXELFORMAT_RGBA32).
//
// Encoders return the file's bytes: product files are written with
// atomic_write (atomic_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Picture {
  int w = 0;
  int h = 0;
  std::vector<std::uint8_t> rgba;  // w * h * 4 bytes
};

// Pictures with a side above this are refused before anything is decoded.
constexpr int kPictureMaxSide = 16384;

// SDL_LoadPNG_IO over bytes in memory and the conversion to RGBA32. False,
// with *why (may be null) set, for bytes that are no PNG, a PNG that does
// not decode, or a side of 0 or above kPictureMaxSide; *out is then empty.
bool png_decode(void const* bytes, std::size_t size, Picture* out, std::string* why = nullptr);
// The same for a file, read whole.
bool png_load(std::string const& path, Picture* out, std::string* why = nullptr);
// The PNG file of w x h pixels of channels bytes each (3: R, G, B; 4: R, G,
// B, A), rows from the top. Empty for a negative size, another channel
// count, or pixels missing (null with w and h not 0).
std::vector<std::uint8_t> png_encode(int w, int h, int channels, std::uint8_t const* px);

// SDL_LoadBMP and the conversion to RGBA32 (what SDL calls ABGR8888 on a
// little-endian machine). False, with *why set, for a file that cannot be
// read or is no BMP SDL reads, or a side above kPictureMaxSide.
bool bmp_load(std::string const& path, Picture* out, std::string* why = nullptr);
// SDL_SaveBMP's file of a picture (32 bits a pixel, with alpha). Empty when
// the picture's size and bytes disagree or SDL fails.
std::vector<std::uint8_t> bmp_encode(Picture const& pic);
