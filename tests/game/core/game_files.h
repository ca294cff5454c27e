// Helpers of the game-layer tests: temporary folders, small files, main
// RAM words and saves laid out as a game's description says.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/mem.h"
#include "game/core/games.h"
#include "machine/bios.h"

namespace game_files {

using Bytes = std::vector<u8>;

// The folders temp_folder made, removed when the test program ends.
struct TempFolders {
  std::vector<std::string> made;
  ~TempFolders() {
    for (std::string const& d : made) {
      std::error_code ec;
      std::filesystem::permissions(d, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
      std::filesystem::remove_all(d, ec);
    }
  }
};

// A fresh folder under /tmp, ending with '/'.
inline std::string temp_folder() {
  static TempFolders folders;
  char tmpl[] = "/tmp/stagehand-game-XXXXXX";
  char* d = mkdtemp(tmpl);
  EXPECT_NE(d, nullptr);
  if (d) folders.made.push_back(d);
  return std::string(d ? d : "/tmp") + "/";
}

inline void write_file(std::string const& path, Bytes const& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(std::string const& path, std::string const& text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

inline Bytes read_file(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(std::string const& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A cartridge file whose header carries the 4-character game code.
inline std::string rom_with_code(std::string const& folder, char const* code) {
  Bytes rom(512, 0);
  std::memcpy(rom.data() + 12, code, 4);
  std::string path = folder + code + ".nds";
  write_file(path, rom);
  return path;
}

inline void put_word(u32 addr, u32 v) { std::memcpy(g_main + (addr & 0x3FFFFF), &v, 4); }

// The scene chain's links, at a place of main RAM free in every game.
constexpr u32 kSceneChain = 0x02380000;

// Makes id g's current scene: its chain from the root, then the id.
inline void put_scene(ryx::Game const& g, u32 id) {
  u32 a = g.scene_root;
  for (i32 k = 1; k < g.scene_depth; ++k) {
    put_word(a, kSceneChain + 16 * static_cast<u32>(k));
    a = kSceneChain + 16 * static_cast<u32>(k);
  }
  put_word(a, id);
}

inline i32 get32(u8 const* p) {
  i32 v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void put32(u8* p, i32 v) { std::memcpy(p, &v, 4); }

// A save of the game's size with zero data, every record unplayed.
inline Bytes blank_save(ryx::Game const& g) {
  Bytes b(g.save_size, 0);
  for (size_t i = 0; i < g.stages.size(); ++i)
    for (i32 j = 0; j < g.difficulties; ++j)
      put32(b.data() + 32 + i * g.song_stride + j * g.difficulty_stride,
            g.record_format == 0 ? 0x7FFFFFFF : -1);
  return b;
}

inline u8* record(Bytes& b, ryx::Game const& g, size_t song, int diff) {
  return b.data() + 32 + song * g.song_stride + diff * g.difficulty_stride;
}

inline u16 stored_crc(u8 const* copy, u32 block) {
  return static_cast<u16>(copy[block - 2] | copy[block - 1] << 8);
}
inline u16 computed_crc(u8 const* copy, u32 block) { return bios_crc16(0, copy + 16, block - 18); }

// The primary copy's CRC set and the backup made equal to it.
inline void seal(Bytes& b, ryx::Game const& g) {
  u32 blk = g.save_block;
  u16 crc = computed_crc(b.data(), blk);
  b[blk - 2] = static_cast<u8>(crc);
  b[blk - 1] = static_cast<u8>(crc >> 8);
  std::memcpy(b.data() + b.size() - blk + 16, b.data() + 16, blk - 16);
}

}  // namespace game_files
