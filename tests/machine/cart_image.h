// Tiny cartridge images for the cartridge and save tests: a header, a file
// name table with a directory tree, a file allocation table and a known
// byte pattern everywhere else, written into a fresh temporary folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/arm.h"
#include "machine/cart.h"

namespace cart_image {

// FNT at 0x400, FAT at 0x600, files from 0x800 (file i: 0x40 + i bytes at
// 0x800 + 0x100 * i). Tree:
//   readme.txt (id 0), data/, z.bin (id 1)
//   data/: a.bin (id 2), b.bin (id 3), sub/
//   data/sub/: deep.txt (id 4)
constexpr u32 kFnt = 0x400, kFat = 0x600, kFiles = 5;

inline u8 pattern(u64 k) { return static_cast<u8>(k * 7 + (k >> 8)); }

inline void put16(std::vector<u8>& v, u32 at, u32 x) {
  v[at] = static_cast<u8>(x);
  v[at + 1] = static_cast<u8>(x >> 8);
}
inline void put32(std::vector<u8>& v, u32 at, u32 x) {
  put16(v, at, x & 0xFFFF);
  put16(v, at + 2, x >> 16);
}
inline u32 get32(std::vector<u8> const& v, u64 at) {
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<u32>(v[at + 3]) << 24;
}

inline std::vector<u8> make(u32 size = 0x10000) {
  std::vector<u8> v(size);
  for (u32 k = 0; k < size; ++k) v[k] = pattern(k);
  std::memset(v.data(), 0, 0x200);
  std::memcpy(v.data() + 0x0C, "TEST", 4);
  bool programs = size >= 0x5100;         // smaller images carry empty programs
  put32(v, 0x20, programs ? 0x4000 : 0);  // ARM9 program: offset, entry, load address, size
  put32(v, 0x24, 0x02000000);
  put32(v, 0x28, 0x02000000);
  put32(v, 0x2C, programs ? 0x100 : 0);
  put32(v, 0x30, programs ? 0x5000 : 0);  // ARM7 program
  put32(v, 0x34, 0x037F8000);
  put32(v, 0x38, 0x037F8000);
  put32(v, 0x3C, programs ? 0x100 : 0);
  put32(v, 0x40, kFnt);
  put32(v, 0x44, 0x100);
  put32(v, 0x48, kFat);
  put32(v, 0x4C, kFiles * 8);

  std::memset(v.data() + kFnt, 0, 0x200);
  struct Dir {
    u32 first;
    std::vector<std::pair<std::string, int>> entries;  // name, sub-directory index or -1
  };
  std::vector<Dir> dirs = {
      {0, {{"readme.txt", -1}, {"data", 1}, {"z.bin", -1}}},
      {2, {{"a.bin", -1}, {"b.bin", -1}, {"sub", 2}}},
      {4, {{"deep.txt", -1}}},
  };
  u32 sub = 8 * static_cast<u32>(dirs.size());
  for (size_t d = 0; d < dirs.size(); ++d) {
    put32(v, kFnt + 8 * static_cast<u32>(d), sub);
    put16(v, kFnt + 8 * static_cast<u32>(d) + 4, dirs[d].first);
    put16(v, kFnt + 8 * static_cast<u32>(d) + 6, d == 0 ? static_cast<u32>(dirs.size()) : 0xF000);
    for (auto const& [name, child] : dirs[d].entries) {
      v[kFnt + sub++] = static_cast<u8>(name.size() | (child >= 0 ? 0x80 : 0));
      std::memcpy(v.data() + kFnt + sub, name.data(), name.size());
      sub += static_cast<u32>(name.size());
      if (child >= 0) {
        put16(v, kFnt + sub, 0xF000 + static_cast<u32>(child));
        sub += 2;
      }
    }
    v[kFnt + sub++] = 0;
  }
  for (u32 i = 0; i < kFiles; ++i) {
    put32(v, kFat + 8 * i, 0x800 + 0x100 * i);
    put32(v, kFat + 8 * i + 4, 0x800 + 0x100 * i + 0x40 + i);
  }
  return v;
}

inline std::string temp_dir() {
  char tmpl[] = "/tmp/stagehand-cart-XXXXXX";
  char* d = mkdtemp(tmpl);
  if (!d) std::abort();
  chmod(d, 0755);  // also reachable by an unprivileged child
  return d;
}

inline void write(std::string const& path, std::vector<u8> const& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline bool read(std::string const& path, std::vector<u8>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  u8 buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

inline bool exists(std::string const& path) { return access(path.c_str(), F_OK) == 0; }

// A configuration for the image at dir/game.nds with its save beside it.
inline NdsConfig config(std::string const& dir, u32 save_size = 8192) {
  NdsConfig c;
  c.rom = dir + "/game.nds";
  c.out = dir;
  c.save_size = save_size;
  c.dump = 0;
  return c;
}

// ---- the card port and the backup SPI bus as a game drives them ----

inline void card_command(u8 const (&cmd)[8], u32 block) {
  for (u32 k = 0; k < 8; k += 2) cart_write(9, 0x040001A8 + k, cmd[k] | cmd[k + 1] << 8, 2);
  cart_write(9, 0x040001A4, 0x80000000u | block << 24, 4);
}

inline std::vector<u32> card_words(size_t n) {
  std::vector<u32> w;
  for (size_t k = 0; k < n; ++k) w.push_back(cart_data_word(9));
  return w;
}

// One backup transfer: chip select held over every byte but the last.
inline std::vector<u8> backup_transfer(std::vector<u8> const& bytes) {
  std::vector<u8> out;
  for (size_t k = 0; k < bytes.size(); ++k) {
    bool hold = k + 1 < bytes.size();
    cart_write(9, 0x040001A0, 0xA000 | (hold ? 0x40 : 0), 2);
    cart_write(9, 0x040001A2, bytes[k], 2);
    out.push_back(static_cast<u8>(cart_read(9, 0x040001A2, 2)));
  }
  return out;
}

}  // namespace cart_image
