// Small cartridge images with a file system, for the customs tests and
// benchmarks: a game's charts, pictures and sounds, and the damage an
// import must survive.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cpu/arm.h"

namespace customs_test {

using Bytes = std::vector<u8>;

inline Bytes bytes_of(std::string const& text) { return Bytes(text.begin(), text.end()); }

// A cartridge image: a 512-byte header with the game code at 12, the name
// table at 64, the allocation table at 72 (its size at 76), then the files.
// Directories are numbered in the order they are first named; the files of
// each directory take consecutive numbers, directory by directory.
struct Cart {
  std::string code = "VLVE";
  std::map<std::string, Bytes> files;  // full path to contents
  // sub-directory items added to a directory (path, "" the root): the
  // item's name and the directory number it names (loops, for instance)
  struct Link {
    std::string in, name;
    u16 to;
  };
  std::vector<Link> links;
  u32 unnamed = 0;  // allocation entries after the named files (overlays)
  size_t pad_to = 0;

  // The entry number of each path, as build() numbers them.
  std::map<std::string, u32> numbers() const { return layout().second; }

  Bytes build() const {
    auto [dirs, number] = layout();
    // name table: main table, then each directory's sub-table
    std::vector<Bytes> subs(dirs.size());
    std::vector<u32> first(dirs.size(), 0xFFFF);
    for (size_t d = 0; d < dirs.size(); ++d) {
      Bytes& s = subs[d];
      for (auto const& [path, n] : number) {
        if (parent_of(path) != dirs[d]) continue;
        std::string leaf = leaf_of(path);
        s.push_back(static_cast<u8>(leaf.size()));
        s.insert(s.end(), leaf.begin(), leaf.end());
        first[d] = std::min(first[d], n);
      }
      for (size_t c = 1; c < dirs.size(); ++c) {
        if (parent_of(dirs[c]) != dirs[d]) continue;
        add_dir_item(s, leaf_of(dirs[c]), static_cast<u16>(0xF000 + c));
      }
      for (Link const& l : links)
        if (l.in == dirs[d]) add_dir_item(s, l.name, l.to);
      s.push_back(0);
    }
    Bytes fnt(8 * dirs.size());
    for (size_t d = 0; d < dirs.size(); ++d) {
      u32 off = static_cast<u32>(fnt.size());
      put(fnt, 8 * d, off);
      u16 f = static_cast<u16>(first[d] == 0xFFFF ? number.size() : first[d]);
      fnt[8 * d + 4] = static_cast<u8>(f);
      fnt[8 * d + 5] = static_cast<u8>(f >> 8);
      fnt.insert(fnt.end(), subs[d].begin(), subs[d].end());
    }
    u32 entries = static_cast<u32>(number.size()) + unnamed;
    Bytes rom(512, 0);
    std::memcpy(rom.data() + 12, code.data(), std::min<size_t>(4, code.size()));
    put(rom, 64, static_cast<u32>(rom.size()));
    rom.insert(rom.end(), fnt.begin(), fnt.end());
    u32 fat = static_cast<u32>(rom.size());
    put(rom, 72, fat);
    put(rom, 76, 8 * entries);
    rom.resize(rom.size() + 8 * entries);
    for (auto const& [path, n] : number) {
      Bytes const& data = files.at(path);
      u32 start = static_cast<u32>(rom.size());
      rom.insert(rom.end(), data.begin(), data.end());
      put(rom, fat + 8 * n, start);
      put(rom, fat + 8 * n + 4, start + static_cast<u32>(data.size()));
    }
    for (u32 i = 0; i < unnamed; ++i) {
      u32 start = static_cast<u32>(rom.size());
      rom.insert(rom.end(), 16, static_cast<u8>(i));
      put(rom, fat + 8 * (number.size() + i), start);
      put(rom, fat + 8 * (number.size() + i) + 4, start + 16);
    }
    if (rom.size() < pad_to) rom.resize(pad_to, 0xFF);
    return rom;
  }

  static void put(Bytes& b, size_t at, u32 v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
  }
  static u32 get(Bytes const& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
  }
  // The allocation entry of file number n: its [start, end).
  static void set_range(Bytes& rom, u32 n, u32 start, u32 end) {
    put(rom, get(rom, 72) + 8 * n, start);
    put(rom, get(rom, 72) + 8 * n + 4, end);
  }

 private:
  static std::string parent_of(std::string const& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
  }
  static std::string leaf_of(std::string const& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  static void add_dir_item(Bytes& s, std::string const& name, u16 to) {
    s.push_back(static_cast<u8>(0x80 | name.size()));
    s.insert(s.end(), name.begin(), name.end());
    s.push_back(static_cast<u8>(to));
    s.push_back(static_cast<u8>(to >> 8));
  }
  // Directories (the root first) and the number of each file.
  std::pair<std::vector<std::string>, std::map<std::string, u32>> layout() const {
    std::vector<std::string> dirs{""};
    for (auto const& [path, data] : files) {
      std::string p = parent_of(path);
      std::vector<std::string> chain;
      for (; !p.empty(); p = parent_of(p)) chain.insert(chain.begin(), p);
      for (std::string const& d : chain)
        if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
    }
    std::map<std::string, u32> number;
    u32 n = 0;
    for (std::string const& d : dirs)
      for (auto const& [path, data] : files)
        if (parent_of(path) == d) number[path] = n++;
    return {dirs, number};
  }
};

// The stand-in's layout in small: a chart of every difficulty of two
// stages, a picture, a sound archive and two overlays.
inline Cart game_cart() {
  Cart c;
  for (char const* stage : {"SS01", "SS05"})
    for (char const* d : {"easy", "normal", "hard", "expert"})
      c.files[std::string("data/seq/") + stage + "_" + d + ".seq_"] =
          bytes_of(std::string(stage) + d + " chart");
  c.files["data/seq/test_a.seq_"] = bytes_of("test chart");
  c.files["data/3d/marker.ntft"] = Bytes(300, 0x11);
  c.files["data/sound_data.sdat"] = Bytes(1000, 0x22);
  c.unnamed = 2;
  return c;
}

}  // namespace customs_test
