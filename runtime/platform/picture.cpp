// PNG through stb_image and our stored-deflate encoder; BMP through SDL2.
#include "picture.h"

#include <SDL.h>
#include <stb_image.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Built at compile time: entry i is the CRC remainder of the byte i after eight shifts, so crc32
// needs one look-up per byte. For i = 128, seven shifts bring it down to 1 and the eighth gives
// 0xEDB88320.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

std::uint32_t crc32(std::uint8_t const* p, size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length field counts the data alone, while the CRC covers the type and the data, hence start
// is taken after the length is written. IEND has no data: its length is 0 and its CRC covers just
// the four letters.
void chunk(std::vector<std::uint8_t>& out, char const* type, std::vector<std::uint8_t> const& data) {
  be32(out, static_cast<std::uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(out, crc32(out.data() + start, out.size() - start));
}

void set_why(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

std::string stb_reason() {
  char const* r = stbi_failure_reason();
  return r ? r : "unknown";
}

bool side_ok(int w, int h) { return w >= 1 && h >= 1 && w <= kPictureMaxSide && h <= kPictureMaxSide; }

}  // namespace

bool png_decode(void const* bytes, std::size_t size, Picture* out, std::string* why) {
  static std::uint8_t const kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  *out = Picture{};
  // The upper limit on size keeps the cast to int below from overflowing, as stb_image takes its
  // length as an int.
  if (!bytes || size < 8 || std::memcmp(bytes, kSignature, 8) != 0 || size > 0x7FFFFFFF) {
    set_why(why, "not a PNG");
    return false;
  }
  auto const* p = static_cast<stbi_uc const*>(bytes);
  int len = static_cast<int>(size);
  int w = 0, h = 0, n = 0;
  // Reads only the header, so the sides are checked before memory for the pixels is allocated.
  if (!stbi_info_from_memory(p, len, &w, &h, &n)) {
    set_why(why, "not a PNG: " + stb_reason());
    return false;
  }
  if (!side_ok(w, h)) {
    set_why(why, "a PNG of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large");
    return false;
  }
  // The last argument asks for four channels whatever the file holds; n still receives the file's
  // own count, so the copy below must use 4 and not n.
  stbi_uc* px = stbi_load_from_memory(p, len, &w, &h, &n, 4);
  if (!px) {
    set_why(why, "the PNG does not decode: " + stb_reason());
    return false;
  }
  out->w = w;
  out->h = h;
  out->rgba.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(px);
  return true;
}

bool png_load(std::string const& path, Picture* out, std::string* why) {
  *out = Picture{};
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    set_why(why, "cannot open " + path);
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) {
    set_why(why, "cannot read " + path);
    return false;
  }
  return png_decode(bytes.data(), bytes.size(), out, why);
}

// One IHDR, one IDAT holding a zlib stream of stored deflate blocks, IEND:
// nothing is compressed, so encoding is one pass.
std::vector<std::uint8_t> png_encode(int w, int h, int channels, std::uint8_t const* px) {
  if (w < 0 || h < 0 || (channels != 3 && channels != 4) || (!px && w && h)) return {};
  size_t row = static_cast<size_t>(w) * static_cast<size_t>(channels);
  // Each row is preceded by one filter byte: 2 x 2 pixels of 3 channels make (6 + 1) * 2 = 14
  // bytes.
  size_t raw_size = (row + 1) * static_cast<size_t>(h);

  // zlib stream: header, stored blocks of at most 65,535 bytes, Adler-32.
  std::vector<std::uint8_t> z;
  // Five bytes of header for each full block; the 16 cover the last block's header, the two zlib
  // bytes and the four of the checksum.
  z.reserve(raw_size + raw_size / 65535 * 5 + 16);
  z.push_back(0x78);
  z.push_back(0x01);
  std::uint32_t a = 1, b = 0;
  size_t left = raw_size, in_block = 0;
  // Starts a block with its final flag, its length and the length's complement, low byte first.
  // For 70,000 raw bytes the first block takes 65,535 with flag 0, and the second takes the other
  // 4,465 (0x1171) with flag 1, written as 71 11 8E EE. left counts the bytes not yet given to a
  // block, so it must start at the exact raw size or the final flag lands on the wrong block.
  auto open_block = [&] {
    size_t n = left < 65535 ? left : 65535;
    z.push_back(n == left ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    in_block = n;
    left -= n;
  };
  // Appends raw bytes, opening a new block whenever the current one is full, so a row may run
  // across blocks. The checksum sums raw bytes only, never the block headers.
  auto put = [&](std::uint8_t const* p, size_t n) {
    while (n) {
      if (!in_block) open_block();
      size_t k = n < in_block ? n : in_block;
      z.insert(z.end(), p, p + k);
      // 5,552 bytes is the most that can be summed before b can overflow.
      for (size_t i = 0; i < k;) {
        size_t end = i + 5552 < k ? i + 5552 : k;
        for (; i < end; ++i) {
          a += p[i];
          b += a;
        }
        a %= 65521;
        b %= 65521;
      }
      p += k;
      n -= k;
      in_block -= k;
    }
  };
  // With h at 0 the loop below puts nothing, yet the stream still needs a final block; this writes
  // one of length 0. Any row, even one of width 0, brings its filter byte and so opens a block
  // itself.
  if (raw_size == 0) open_block();
  std::uint8_t const filter = 0;
  for (int y = 0; y < h; ++y) {
    put(&filter, 1);
    put(px + row * static_cast<size_t>(y), row);
  }
  // Unlike the block lengths, the Adler-32 goes out high byte first, with b in the upper half.
  be32(z, b << 16 | a);

  std::vector<std::uint8_t> ihdr;
  be32(ihdr, static_cast<std::uint32_t>(w));
  be32(ihdr, static_cast<std::uint32_t>(h));
  // Eight bits per channel, then the colour type: 6 is RGB with alpha, 2 is RGB. The three zeros
  // are deflate, the standard filter set and no interlacing.
  ihdr.push_back(8);
  ihdr.push_back(channels == 4 ? 6 : 2);
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(0);

  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Signature 8, three chunks of 12 bytes around their data and 13 bytes of IHDR make 57, so 64
  // avoids growing the vector.
  file.reserve(z.size() + 64);
  chunk(file, "IHDR", ihdr);
  chunk(file, "IDAT", z);
  chunk(file, "IEND", {});
  return file;
}

bool bmp_load(std::string const& path, Picture* out, std::string* why) {
  *out = Picture{};
  SDL_Surface* s = SDL_LoadBMP(path.c_str());
  if (!s) {
    set_why(why, SDL_GetError());
    return false;
  }
  bool ok = side_ok(s->w, s->h);
  if (!ok)
    set_why(why, "a BMP of " + std::to_string(s->w) + " x " + std::to_string(s->h) + " pixels is too large");
  SDL_Surface* c = ok ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
  // The loaded surface is freed on both paths; a null c then means either a refused size, already
  // explained, or a failed conversion.
  SDL_FreeSurface(s);
  if (!c) {
    if (ok) set_why(why, SDL_GetError());
    return false;
  }
  out->w = c->w;
  out->h = c->h;
  size_t row = static_cast<size_t>(c->w) * 4;
  out->rgba.resize(row * static_cast<size_t>(c->h));
  SDL_LockSurface(c);
  // Copied row by row because a surface's pitch may be larger than w * 4, while Picture has no
  // padding.
  for (int y = 0; y < c->h; ++y)
    std::memcpy(
        out->rgba.data() + row * static_cast<size_t>(y),
        static_cast<std::uint8_t const*>(c->pixels) + static_cast<size_t>(c->pitch) * static_cast<size_t>(y),
        row);
  SDL_UnlockSurface(c);
  SDL_FreeSurface(c);
  return true;
}

std::vector<std::uint8_t> bmp_encode(Picture const& pic) {
  // SDL would read w * h * 4 bytes from the vector, so a shorter one must not get through. The
  // side limit also keeps the buffer size below within an int.
  if (!side_ok(pic.w, pic.h) ||
      pic.rgba.size() != static_cast<size_t>(pic.w) * static_cast<size_t>(pic.h) * 4)
    return {};
  // SDL only reads the pixels: the cast does not let it write them
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(pic.rgba.data()), pic.w,
                                                      pic.h, 32, pic.w * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return {};
  // headers are at most 138 bytes; the pixels go out as 4 bytes each
  std::vector<std::uint8_t> out(pic.rgba.size() + 1024);
  SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
  // The 0 leaves the stream open, so that its position, which is the length of the file written,
  // can still be read before closing.
  bool ok = rw && SDL_SaveBMP_RW(s, rw, 0) == 0;
  Sint64 end = rw ? SDL_RWtell(rw) : -1;
  if (rw) SDL_RWclose(rw);
  SDL_FreeSurface(s);
  if (!ok || end <= 0) return {};
  out.resize(static_cast<size_t>(end));
  return out;
}
