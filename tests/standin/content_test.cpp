// The content record in a build with the stand-ins' values (content.cpp, as
// the stand-in runners link it): the descriptions, the skins and the hidden
// life bar use the stand-ins' own texture hashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "game/core/games.h"
#include "game/core/ryx_play.h"
#include "game/skins/ryx_skin_osu.h"
#include "standin_facts.h"

namespace {

struct Facts {
  char const* key;
  std::uint64_t const* life_bar;
  std::uint64_t const* atlases;
  std::uint64_t approach, judge, spinner;
};

Facts const kFacts[] = {
    {"ryx", standin::ryx::kLifeBarTextures, standin::ryx::kAtlasTextures, standin::ryx::kApproachShape,
     standin::ryx::kJudgeShape, standin::ryx::kSpinnerShape},
    {"km1", standin::km1::kLifeBarTextures, standin::km1::kAtlasTextures, standin::km1::kApproachShape,
     standin::km1::kJudgeShape, standin::km1::kSpinnerShape},
    {"km2", standin::km2::kLifeBarTextures, standin::km2::kAtlasTextures, standin::km2::kApproachShape,
     standin::km2::kJudgeShape, standin::km2::kSpinnerShape},
};

TEST(StandinContent, TheStandinsHashesReplaceTheRealGames) {
  for (Facts const& f : kFacts) {
    ryx::Game g = ryx::game_of(std::string(STANDIN_DIR) + "/" + f.key + ".nds");
    EXPECT_EQ(g.life_bar_textures, std::vector<std::uint64_t>(f.life_bar, f.life_bar + 4)) << f.key;
    ryx::set_game_for_tests(&g);
    ryx::SkinHashes const& h = ryx::skin_hashes();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(h.atlases[i], f.atlases[i]) << f.key << " " << i;
    EXPECT_EQ(h.approach[2], f.approach) << f.key;
    EXPECT_EQ(h.judge[0], f.judge) << f.key;
    EXPECT_EQ(h.spinner, f.spinner) << f.key;
    EXPECT_EQ(h.ball, 0xcc509ce1216889efull) << "a texture the stand-ins lack keeps the real hash";

    // No-Fail in a song hides the stand-in's own life bar
    ryx::Game in_song = g;
    in_song.scene_root = in_song.scene_song;  // the scene is the song
    in_song.scene_depth = 0;
    ryx::set_game_for_tests(&in_song);
    ryx::play_reset_for_tests();
    display_set_texture_hidden({});
    ryx::assists().no_fail = true;
    ryx::play_frame(1);
    EXPECT_EQ(display_texture_hidden(), g.life_bar_textures) << f.key;
    ryx::assists().no_fail = false;
    ryx::play_frame(2);
    EXPECT_TRUE(display_texture_hidden().empty()) << f.key;
    ryx::set_game_for_tests(nullptr);
  }
}

}  // namespace
