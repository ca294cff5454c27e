// Preparing the Unlock All save of the first game (262,144-byte saves):
// the refresh that runs before every Unlock All start, an existing Unlock
// All save with every record played and a campaign save better in every
// record, written through the atomic write (fsync included). Figure:
//   unlock_prepare_ms   median time of one unlock_save_prepare
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/core/games.h"
#include "game/core/ryx_unlock.h"
#include "machine/bios.h"

namespace {

using Bytes = std::vector<u8>;

void put32(u8* p, i32 v) { std::memcpy(p, &v, 4); }

Bytes played_save(ryx::Game const& g, i32 rank, i32 score) {
  Bytes b(g.save_size, 0);
  for (size_t i = 0; i < g.stages.size(); ++i)
    for (i32 j = 0; j < g.difficulties; ++j) {
      u8* r = b.data() + 32 + i * g.song_stride + j * g.difficulty_stride;
      put32(r, rank);
      put32(r + 4, score);
    }
  u32 blk = g.save_block;
  u16 crc = bios_crc16(0, b.data() + 16, blk - 18);
  b[blk - 2] = static_cast<u8>(crc);
  b[blk - 1] = static_cast<u8>(crc >> 8);
  std::memcpy(b.data() + b.size() - blk + 16, b.data() + 16, blk - 16);
  return b;
}

void write(std::string const& path, Bytes const& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<char const*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/stagehand-bench-unlock-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = std::string(tmpl) + "/";
  std::string rom = dir + "game.nds";
  write(rom, Bytes(512, 0));
  ryx::Game g = ryx::game_of(rom);  // the first game: 262,144-byte saves
  std::string unlock = dir + "RYX_unlocked.sav", campaign = dir + "RYX.sav";
  Bytes campaign_save = played_save(g, 1, 900000);
  write(campaign, campaign_save);

  constexpr int kRuns = 31;
  std::vector<double> ms;
  for (int k = 0; k < kRuns; ++k) {
    write(unlock, played_save(g, 4, 1000));  // every record has something to take
    auto t0 = std::chrono::steady_clock::now();
    ryx::unlock_save_prepare(unlock, campaign, g);
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("unlock_prepare_ms: %.3f ms\n", ms[ms.size() / 2]);
  std::filesystem::remove_all(dir);
  return 0;
}
