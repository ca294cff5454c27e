// Linked into the stand-in runners only: the stand-ins' own texture hashes
// in place of the real games' in each game's content record, installed
// before main. Skin textures the stand-ins do not draw keep the real
// games' hashes, which nothing in a stand-in carries.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "game/core/ryx_content.h"
#include "standin_facts.h"

namespace {

using Hashes4 = std::uint64_t const[4];

void install(char const* id, Hashes4& life_bar, Hashes4& atlases, std::uint64_t approach, std::uint64_t judge,
             std::uint64_t spinner) {
  ryx::GameContent& c = ryx::game_content(id);
  c.life_bar_textures.assign(std::begin(life_bar), std::end(life_bar));
  std::copy(std::begin(atlases), std::end(atlases), c.skin.atlases);  // the first group of four
  c.skin.approach[2] = approach;                                      // the 64 x 64 ring
  c.skin.judge[0] = judge;  // the sheet whose cells the stand-ins' has
  c.skin.spinner = spinner;
}

bool install_all() {
  namespace si = standin;
  install("RYX", si::ryx::kLifeBarTextures, si::ryx::kAtlasTextures, si::ryx::kApproachShape,
          si::ryx::kJudgeShape, si::ryx::kSpinnerShape);
  install("KM1", si::km1::kLifeBarTextures, si::km1::kAtlasTextures, si::km1::kApproachShape,
          si::km1::kJudgeShape, si::km1::kSpinnerShape);
  install("KM2", si::km2::kLifeBarTextures, si::km2::kAtlasTextures, si::km2::kApproachShape,
          si::km2::kJudgeShape, si::km2::kSpinnerShape);
  return true;
}

[[maybe_unused]] bool const g_installed = install_all();

}  // namespace
