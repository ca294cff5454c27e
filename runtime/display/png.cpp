// PNG writer: one IHDR, one IDAT holding a zlib stream of stored deflate
// blocks, IEND. The picture is not compressed, so writing is one pass.
#include "png.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace {

u32 g_crc_table[256];
bool g_crc_made = false;

u32 crc32(u8 const* p, size_t n, u32 crc = 0xFFFFFFFFu) {
  if (!g_crc_made) {
    for (u32 i = 0; i < 256; ++i) {
      u32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      g_crc_table[i] = c;
    }
    g_crc_made = true;
  }
  for (size_t i = 0; i < n; ++i) crc = g_crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void be32(std::vector<u8>& out, u32 v) {
  out.push_back(static_cast<u8>(v >> 24));
  out.push_back(static_cast<u8>(v >> 16));
  out.push_back(static_cast<u8>(v >> 8));
  out.push_back(static_cast<u8>(v));
}

void chunk(std::vector<u8>& out, char const* type, std::vector<u8> const& data) {
  be32(out, static_cast<u32>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(out, crc32(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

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
  if (w < 0 || h < 0 || (!px && w && h)) {
    nds_note("cannot write %s", path.c_str());
    return false;
  }
  size_t row = static_cast<size_t>(w) * static_cast<size_t>(channels);
  size_t raw_size = (row + 1) * static_cast<size_t>(h);

  // zlib stream: header, stored blocks of at most 65,535 bytes, Adler-32.
  std::vector<u8> z;
  z.reserve(raw_size + raw_size / 65535 * 5 + 16);
  z.push_back(0x78);
  z.push_back(0x01);
  u32 a = 1, b = 0;
  size_t left = raw_size, in_block = 0;
  auto open_block = [&] {
    size_t n = left < 65535 ? left : 65535;
    z.push_back(n == left ? 1 : 0);
    z.push_back(static_cast<u8>(n));
    z.push_back(static_cast<u8>(n >> 8));
    z.push_back(static_cast<u8>(~n));
    z.push_back(static_cast<u8>(~n >> 8));
    in_block = n;
    left -= n;
  };
  auto put = [&](u8 const* p, size_t n) {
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
  if (raw_size == 0) open_block();
  u8 const filter = 0;
  for (int y = 0; y < h; ++y) {
    put(&filter, 1);
    put(px + row * static_cast<size_t>(y), row);
  }
  be32(z, b << 16 | a);

  std::vector<u8> ihdr;
  be32(ihdr, static_cast<u32>(w));
  be32(ihdr, static_cast<u32>(h));
  ihdr.push_back(8);
  ihdr.push_back(channels == 4 ? 6 : 2);
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(0);

  std::vector<u8> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  file.reserve(z.size() + 64);
  chunk(file, "IHDR", ihdr);
  chunk(file, "IDAT", z);
  chunk(file, "IEND", {});
  return write_file(path, file);
}

}  // namespace

bool write_png(std::string const& path, int w, int h, u8 const* rgb) { return encode(path, w, h, 3, rgb); }

bool write_png_rgba(std::string const& path, int w, int h, u8 const* rgba) {
  return encode(path, w, h, 4, rgba);
}
