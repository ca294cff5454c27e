// What the product keys by the games' own content: hashes of the games'
// textures, which only the real cartridges produce. One record per game,
// holding the real games' values; a build that runs other programs under
// the same game codes (the stand-in runners) installs that program's own
// values from a static initialiser, before anything reads them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ryx {

// The textures a skin's texture pack replaces, by the hashes that name its
// pictures.
struct SkinHashes {
  std::uint64_t atlases[12];  // exact hashes of the hit-circle atlases
  std::uint64_t approach[3];  // shape hashes from here on
  std::uint64_t judge[3];
  std::uint64_t combo_x;
  std::uint64_t spinner;
  std::uint64_t spin;
  std::uint64_t follow;
  std::uint64_t ball;
};

struct GameContent {
  std::vector<std::uint64_t> life_bar_textures;  // exact hashes of the life bar
  SkinHashes skin;
};

// The record of the game with this id ("RYX", "KM1", "KM2"; any other id
// gives the first game's). Written by static initialisers (and tests).
GameContent& game_content(std::string_view id);

}  // namespace ryx
