// The Unlock All save.
//
// A save holds its block twice: the primary copy at 0 and a backup in the
// last save_block bytes. In a copy of B bytes, bytes 16 to B-3 are covered by
// a CRC-16 (initial value 0) stored little-endian at B-2.
#include "ryx_unlock.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "machine/bios.h"
#include "machine/log.h"
#include "platform/file_atomic.h"
#include "ryx_paths.h"

namespace ryx {

namespace {

using Bytes = std::vector<u8>;

constexpr i32 kUnplayed0 = 0x7FFFFFFF;  // format 0: a record never played

// Reads the whole file, cut or padded with 0xFF to size bytes.
bool load(std::string const& path, u32 size, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  bytes.resize(size, 0xFF);
  return true;
}

u16 block_crc(u8 const* copy, u32 block) { return bios_crc16(0, copy + 16, block - 18); }

bool copy_valid(u8 const* copy, u32 block) {
  return (copy[block - 2] | copy[block - 1] << 8) == block_crc(copy, block);
}

// The primary copy when valid, else the backup copied over it; false when
// neither is valid.
bool validate(Bytes& save, Game const& g) {
  u32 b = g.save_block;
  if (save.size() < 2 * static_cast<size_t>(b)) return false;
  if (copy_valid(save.data(), b)) return true;
  u8 const* backup = save.data() + save.size() - b;
  if (!copy_valid(backup, b)) return false;
  std::memcpy(save.data() + 16, backup + 16, b - 16);
  return true;
}

i32 get32(u8 const* p) {
  u32 v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
  return static_cast<i32>(v);
}

void put32(u8* p, i32 value) {
  u32 v = static_cast<u32>(value);
  for (int k = 0; k < 4; ++k) p[k] = static_cast<u8>(v >> (8 * k));
}

bool is_flag(Game const& g, u32 k) {
  return g.flag_byte >= 0 && (k == static_cast<u32>(g.flag_byte) || k == static_cast<u32>(g.flag_byte) + 1);
}

// Calls fn(record) for every song and difficulty that fits the block.
template <class Fn>
void each_record(Bytes& save, Game const& g, Fn fn) {
  u32 limit = g.save_block - 2;  // records end before the CRC
  for (size_t i = 0; i < g.stages.size(); ++i)
    for (i32 j = 0; j < g.difficulties; ++j) {
      size_t at = 32 + i * g.song_stride + static_cast<size_t>(j) * g.difficulty_stride;
      if (at + g.difficulty_stride > limit) continue;
      fn(save.data() + at);
    }
}

// Template scores wiped: played records keep only their unlock state.
int wipe(Bytes& save, Game const& g) {
  int wiped = 0;
  u32 stride = g.difficulty_stride;
  each_record(save, g, [&](u8* r) {
    if (g.record_format == 0) {
      if (get32(r) == kUnplayed0) return;
      put32(r, 4);
      put32(r + 4, 0);
      for (u32 k = 8; k < stride; ++k)
        if (!is_flag(g, k)) r[k] = 0;
    } else {
      if (get32(r) < 0) return;
      put32(r, 0);
      put32(r + 4, -1);
      put32(r + 8, -1);
      std::memset(r + 12, 0, 16);
      r[31] = 0x04;
      r[32] = 0xFF;
      r[33] = 0xFF;
    }
    ++wiped;
  });
  return wiped;
}

// The campaign's better results merged into the Unlock All records.
int take_bests(Bytes& unlock, Bytes const& campaign, Game const& g) {
  int taken = 0;
  u32 stride = g.difficulty_stride;
  each_record(unlock, g, [&](u8* u) {
    u8 const* c = campaign.data() + (u - unlock.data());
    bool took = false;
    if (g.record_format == 0) {
      i32 c0 = get32(c);
      if (c0 == kUnplayed0) return;
      i32 u0 = get32(u);
      if (c0 < u0) {
        put32(u, c0);
        took = true;
      }
      if (u0 == kUnplayed0 || get32(c + 4) > get32(u + 4)) {
        for (u32 k = 4; k < stride; ++k)
          if (!is_flag(g, k)) u[k] = c[k];
        took = true;
      }
    } else {
      i32 c0 = get32(c);
      if (c0 < 0 || c0 <= get32(u)) return;
      std::memcpy(u, c, 28);
      std::memcpy(u + 31, c + 31, 3);
      took = true;
    }
    if (took) ++taken;
  });
  return taken;
}

bool exists(std::string const& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

void unlock_save_prepare(std::string const& unlock_path, std::string const& campaign_path, Game const& g) {
  if (g.save_block == 0 || g.difficulty_stride == 0) return;
  Bytes save;
  if (exists(unlock_path)) {
    if (!load(unlock_path, g.save_size, save) || !validate(save, g)) {
      nds_note("ryx: Unlock All: %s does not read: left to the game", unlock_path.c_str());
      return;
    }
  } else {
    std::string tmpl = exe_dir() + "unlock/" + g.id + ".dat";
    if (!load(tmpl, g.save_size, save) || !validate(save, g)) {
      nds_note("ryx: Unlock All: no usable %s: the game makes its own save", tmpl.c_str());
      return;
    }
    int wiped = wipe(save, g);
    nds_note("ryx: Unlock All: %s made from %s, %d records' scores wiped", unlock_path.c_str(), tmpl.c_str(),
             wiped);
  }

  int taken = 0;
  Bytes campaign;
  if (load(campaign_path, g.save_size, campaign) && validate(campaign, g))
    taken = take_bests(save, campaign, g);

  u32 b = g.save_block;
  u16 crc = block_crc(save.data(), b);
  save[b - 2] = static_cast<u8>(crc);
  save[b - 1] = static_cast<u8>(crc >> 8);
  std::memcpy(save.data() + save.size() - b + 16, save.data() + 16, b - 16);

  if (!file_write_atomic(unlock_path, save.data(), save.size())) {
    nds_note("ryx: Unlock All: cannot write %s", unlock_path.c_str());
    return;
  }
  nds_note("ryx: Unlock All: %d records taken from the campaign's save %s", taken, campaign_path.c_str());
}

}  // namespace ryx
