// PNG pictures of skins: decoding into premultiplied floats, and encoding
// packs' pictures as 8-bit RGBA compressed with zlib.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/skins/ryx_skin_osu.h"

extern "C" {
// Decoding checks the signature and header by hand, lets stb_image unpack to 8-bit RGBA, then
// scales to 0..1 and multiplies colour by alpha. Encoding goes the other way: it divides alpha
// out, rounds to bytes, compresses the rows with zlib and wraps them in chunks built by chunk.
// Both report failure through their result, false from decoding and an empty buffer from encoding.
unsigned char* stbi_load_from_memory(unsigned char const* buffer, int len, int* x, int* y, int* channels,
                                     int desired_channels);
void stbi_image_free(void* retval_from_stbi_load);
}

namespace ryx {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG stores integers with the high byte first: 00 00 01 00 is 256. The casts come before the
// shifts so a high byte of 0x80 or more does not shift into an int's sign.
std::uint32_t be32(std::uint8_t const* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// lroundf of v in 0..255: halves away from zero, exact through double
inline std::uint8_t byte_of(float v) { return std::uint8_t(int(double(v) + 0.5)); }

void put_be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

// Appends length, type, data and checksum, n + 12 bytes in all. The length counts the data alone,
// while the CRC covers type and data.
void chunk(Bytes& out, char const* type, std::uint8_t const* data, size_t n) {
  put_be32(out, std::uint32_t(n));
  // An offset and not a pointer, since the inserts below may move the buffer.
  size_t const at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + n);
  uLong crc = crc32(0, out.data() + at, uInt(4 + n));
  put_be32(out, std::uint32_t(crc));
}

}  // namespace

// On failure out is left as it was, because it is first written after the last check.
bool decode_png(Bytes const& bytes, Img& out) {
  // the signature and the header's sides are checked before decoding, so no
  // other format is taken and no oversized picture is allocated
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0) return false;
  // The signature takes 8 bytes and the chunk length 4, so the type is at 12, the width at 16 and
  // the height at 20. The 33 bytes required above cover the whole header chunk.
  if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
  std::uint32_t const hw = be32(bytes.data() + 16), hh = be32(bytes.data() + 20);
  if (hw < 1 || hw > std::uint32_t(kMaxSide) || hh < 1 || hh > std::uint32_t(kMaxSide)) return false;
  // The decoder takes the length as an int.
  if (bytes.size() > size_t(INT32_MAX)) return false;
  int w = 0, h = 0, n = 0;
  unsigned char* rgba = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
  if (!rgba) return false;
  // The loop below indexes by the decoder's own sides, so these are checked too, and the buffer is
  // freed on this path as well.
  if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide) {
    stbi_image_free(rgba);
    return false;
  }
  out.w = w;
  out.h = h;
  out.px.resize(size_t(w) * h * 4);
  for (size_t i = 0, n4 = out.px.size(); i < n4; i += 4) {
    float const a = rgba[i + 3] / 255.0f;
    out.px[i] = (rgba[i] / 255.0f) * a;
    out.px[i + 1] = (rgba[i + 1] / 255.0f) * a;
    out.px[i + 2] = (rgba[i + 2] / 255.0f) * a;
    out.px[i + 3] = a;
  }
  stbi_image_free(rgba);
  return true;
}

Bytes encode_png(Img const& img) {
  size_t const row = size_t(img.w) * 4 + 1;  // filter byte, then RGBA
  Bytes raw(row * img.h);
  for (int y = 0; y < img.h; ++y) {
    std::uint8_t* o = raw.data() + row * y;
    *o++ = 0;
    float const* p = img.px.data() + size_t(y) * img.w * 4;
    for (int x = 0; x < img.w; ++x, p += 4, o += 4) {
      float const a = std::clamp(p[3], 0.0f, 1.0f);
      // Stored colour is divided by alpha to get back straight colour: 0.25 at alpha 0.5 becomes
      // 0.5, then 127.5, then byte 128. Zero alpha would divide by zero, so such pixels are
      // written as black.
      if (a > 0) {
        for (int c = 0; c < 3; ++c) o[c] = byte_of(std::clamp(p[c] / a, 0.0f, 1.0f) * 255);
      } else {
        o[0] = o[1] = o[2] = 0;
      }
      o[3] = byte_of(a * 255);
    }
  }
  // compressBound gives the worst-case size; compress2 then overwrites packed_size with the real
  // one, which is why the IDAT chunk uses packed_size and not packed.size().
  uLongf packed_size = compressBound(uLong(raw.size()));
  Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), Z_BEST_SPEED) != Z_OK) return {};
  Bytes file(kSignature, kSignature + 8);
  // The last three bytes stay zero: standard compression, standard filtering and no interlacing.
  std::uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = std::uint8_t(std::uint32_t(img.w) >> (24 - 8 * i));
    header[4 + i] = std::uint8_t(std::uint32_t(img.h) >> (24 - 8 * i));
  }
  header[8] = 8;  // bits per channel
  header[9] = 6;  // RGBA
  chunk(file, "IHDR", header, sizeof header);
  chunk(file, "IDAT", packed.data(), packed_size);
  chunk(file, "IEND", nullptr, 0);
  return file;
}

}  // namespace ryx
