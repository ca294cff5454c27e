// DS textures as the texture packs see them: their hash and their texels
// decoded on the CPU (for the dump and the tint).
#include <algorithm>
#include <array>

#include "texpack.h"

namespace {

// Gives a DS texture its identity and its plain pixels, straight from the memory copies in a
// render job. Tex unpacks the parameter word once, then serves byte, colour and texel reads with
// addresses wrapped to the memory sizes. texpack_hash runs the raw bytes through it undecoded,
// while texpack_decode asks for one texel at a time and widens it to 8 bits.
constexpr u64 kFnvBasis = 0xcbf29ce484222325ull;
constexpr u64 kFnvPrime = 0x100000001b3ull;
constexpr u32 kTexMask = kGxTexBytes - 1;
constexpr u32 kPalColours = kGxPalBytes / 2;

constexpr u32 kBitsPerTexel[8] = {0, 8, 2, 4, 8, 2, 8, 16};
// Format 5 has 0 here because texpack_hash derives its count from the block indices.
constexpr u32 kPaletteColours[8] = {0, 32, 4, 16, 256, 0, 8, 0};

// A job built before any VRAM was copied reads as zeros.
u8 const* tex_bytes(Render3dJob const& job) {
  static std::array<u8, kGxTexBytes> const zeros{};
  // A shorter buffer is ignored as a whole, so a masked address cannot run past the end.
  return job.tex.size() >= kGxTexBytes ? job.tex.data() : zeros.data();
}
u8 const* pal_bytes(Render3dJob const& job) {
  static std::array<u8, kGxPalBytes> const zeros{};
  return job.pal.size() >= kGxPalBytes ? job.pal.data() : zeros.data();
}

// One DS texture, read only.
struct Tex {
  u8 const* tex;
  u8 const* pal;
  u32 param;
  u32 pltt;
  int width;
  int height;
  u32 format;
  u32 offset;  // bytes
  // Must stay declared after format, which its initialiser reads. A base of 3 gives halfword 12 in
  // format 2 and 24 in the others.
  u32 pbase;   // palette halfwords

  Tex(Render3dJob const& job, u32 tex_param, u32 pltt_base)
      : tex(tex_bytes(job)),
        pal(pal_bytes(job)),
        param(tex_param),
        pltt(pltt_base),
        width(8 << ((tex_param >> 20) & 7)),
        height(8 << ((tex_param >> 23) & 7)),
        format((tex_param >> 26) & 7),
        offset((tex_param & 0xFFFF) * 8),
        pbase(format == 2 ? pltt_base * 4 : pltt_base * 8) {}

  u32 byte(u32 address) const { return tex[address & kTexMask]; }
  u32 colour(u32 index) const {
    u32 i = (pbase + index) % kPalColours;
    return pal[2 * i] | pal[2 * i + 1] << 8;
  }
  // The block index halfword of the 4x4 block whose texels are at d.
  u32 block_index(u32 d) const {
    // Each 4-byte block of texels has a 2-byte index, hence the halved address: d = 0x10 gives
    // 0x20008, d = 0x40010 gives 0x30008.
    u32 at = 0x20000 + ((d >> 1) & 0xFFFF) + (d >= 0x40000 && d < 0x60000 ? 0x10000 : 0);
    return byte(at) | byte(at + 1) << 8;
  }

  // rgb 6-bit values and alpha 0-31
  void texel(int x, int y, u32 out[4]) const {
    auto rgb = [out](u32 c) {
      for (int k = 0; k < 3; ++k) {
        u32 v = (c >> (5 * k)) & 31;
        // Spreads 0-31 over the whole 6-bit range: 0 stays 0, 1 becomes 3, 31 becomes 63.
        out[k] = v ? 2 * v + 1 : 0;
      }
    };
    u32 e = static_cast<u32>(x) + static_cast<u32>(y) * static_cast<u32>(width);
    bool tr0 = (param >> 29) & 1;
    switch (format) {
      case 1: {
        u32 b = byte(offset + e), a3 = b >> 5;
        rgb(colour(b & 31));
        out[3] = a3 << 2 | a3 >> 1;
        return;
      }
      case 2:
      case 3:
      case 4: {
        // Low bits come first: texel 5 is bits 2-3 of byte 1 in format 2, and the high half of
        // byte 2 in format 3.
        u32 index = format == 2   ? byte(offset + e / 4) >> (2 * e % 8) & 3
                    : format == 3 ? byte(offset + e / 2) >> (4 * e % 8) & 15
                                  : byte(offset + e);
        if (index == 0 && tr0) {
          out[0] = out[1] = out[2] = out[3] = 0;
          return;
        }
        rgb(colour(index));
        out[3] = 31;
        return;
      }
      case 5:
        texel_4x4(x, y, out, rgb);
        return;
      case 6: {
        u32 b = byte(offset + e);
        rgb(colour(b & 7));
        out[3] = b >> 3;
        return;
      }
      default: {  // 0 and 7: direct colour
        u32 c = byte(offset + 2 * e) | byte(offset + 2 * e + 1) << 8;
        rgb(c);
        out[3] = c & 0x8000 ? 31 : 0;
        return;
      }
    }
  }

  template <typename Rgb>
  void texel_4x4(int x, int y, u32 out[4], Rgb const& rgb) const {
    // Blocks lie row by row, 4 bytes each: at width 16, texel (5, 6) is in block 5, so d is offset
    // + 20.
    u32 d = offset + ((static_cast<u32>(x) + static_cast<u32>(width / 4) * static_cast<u32>(y & ~3)) & ~3u);
    u32 word = byte(d) | byte(d + 1) << 8 | byte(d + 2) << 16 | byte(d + 3) << 24;
    u32 v = word >> ((y & 3) * 8 + (x & 3) * 2) & 3;
    u32 bi = block_index(d & kTexMask);
    u32 p = 2 * (bi & 0x3FFF), mode = bi >> 14;
    out[3] = 31;
    if (v < 2 || (v == 2 && mode != 1 && mode != 3) || (v == 3 && mode == 2)) {
      rgb(colour(p + v));
      return;
    }
    if (v == 3 && mode < 2) {
      out[0] = out[1] = out[2] = out[3] = 0;
      return;
    }
    // What remains is v = 2 in mode 1 and v = 2 or 3 in mode 3, all mixes of two colours. rgb
    // writes into out, so the first colour must be copied away before the second is fetched.
    u32 c0[4], c1[4];
    rgb(colour(p));
    std::copy(out, out + 3, c0);
    rgb(colour(p + 1));
    std::copy(out, out + 3, c1);
    // From 63 and 0, mode 1 gives 31; mode 3 gives 39 for v = 2 and 23 for v = 3.
    for (int k = 0; k < 3; ++k)
      out[k] = mode == 1 ? (c0[k] + c1[k]) / 2
               : v == 2  ? (5 * c0[k] + 3 * c1[k]) >> 3
                         : (3 * c0[k] + 5 * c1[k]) >> 3;
  }
};

}  // namespace

u64 texpack_hash(Render3dJob const& job, u32 tex_param, u32 pltt_base, bool with_palette) {
  Tex const t(job, tex_param, pltt_base);
  // Pack file names carry this value, so a change to the bytes put or to their order stops
  // existing pictures from matching.
  u64 h = kFnvBasis;
  auto put = [&h](u32 b) { h = (h ^ b) * kFnvPrime; };
  u32 const header[4] = {t.format, static_cast<u32>(t.width), static_cast<u32>(t.height),
                         (tex_param >> 29) & 1};
  for (u32 v : header)
    for (int k = 0; k < 4; ++k) put((v >> (8 * k)) & 0xFF);

  u32 n = kBitsPerTexel[t.format] * static_cast<u32>(t.width) * static_cast<u32>(t.height) / 8;
  // Both branches hash the same bytes; only a texture that runs past the end of texture memory
  // needs the wrapping reads.
  if (t.offset + n <= kGxTexBytes) {
    for (u8 const *p = t.tex + t.offset, *end = p + n; p != end; ++p) put(*p);
  } else {
    for (u32 i = 0; i < n; ++i) put(t.byte(t.offset + i));
  }

  u32 colours = kPaletteColours[t.format];
  if (t.format == 5) {
    u32 blocks = static_cast<u32>(t.width) * static_cast<u32>(t.height) / 16, most = 0;
    for (u32 k = 0; k < blocks; ++k) {
      u32 o = (t.offset & 0x7FFF8) + 4 * k;
      u32 at = 0x20000 + ((o >> 1) & 0xFFFE) + (o >= 0x40000 && o < 0x60000 ? 0x10000 : 0);
      u32 lo = t.byte(at), hi = t.byte(at + 1);
      put(lo);
      put(hi);
      most = std::max(most, (lo | hi << 8) & 0x3FFF);
    }
    // A block reaches colour 2 * index + 3, so a highest index of 3 means colours 0 to 9, ten in
    // all.
    colours = std::min(most * 2 + 4, 1024u);
  }
  if (with_palette)
    for (u32 i = 0; i < colours; ++i) {
      u32 c = t.colour(i);
      put(c & 0xFF);
      put(c >> 8);
    }
  return h;
}

std::vector<u8> texpack_decode(Render3dJob const& job, u32 tex_param, u32 pltt_base, int* w, int* h) {
  Tex const t(job, tex_param, pltt_base);
  *w = t.width;
  *h = t.height;
  std::vector<u8> rgba(static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 4);
  u8* o = rgba.data();
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x, o += 4) {
      u32 c[4];
      t.texel(x, y, c);
      for (int k = 0; k < 3; ++k) o[k] = static_cast<u8>(c[k] << 2 | c[k] >> 4);
      o[3] = static_cast<u8>(c[3] * 255 / 31);
    }
  return rgba;
}
