// The three game descriptions, field by field, against the stand-ins'
// facts table (the stand-in games are built from the same table).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "game/core/games.h"
#include "game_files.h"
#include "standin_fields.h"

namespace {

// Builds the text from front to back, so the order of the items is part of what gets compared: {1,
// 2, 3} gives "1,2,3", and an empty list gives empty text.
template <class T>
std::string join(T const& items) {
  std::string s;
  for (auto const& x : items) {
    if (!s.empty()) s += ",";
    // The choice has to be made at compile time, since neither branch compiles for the other's
    // item type. A null name is written as empty text, because appending a null pointer to a
    // string is undefined.
    if constexpr (std::is_convertible_v<decltype(x), char const*>)
      s += x ? x : "";
    else
      s += std::to_string(x);
  }
  return s;
}

// Every field of the record (but code) as facts_fields.py writes it.
std::map<std::string, std::string> description_fields(ryx::Game const& g) {
  std::map<std::string, std::string> f;
  // std::to_string has no overload for bytes or bools, so they are promoted to int: a byte of 65
  // comes out as "65", not "A", and true as "1".
  auto n = [](auto v) { return std::to_string(v); };
  char anchor[32];
  // %g drops trailing zeros, so 0.5 is written "0.5" where std::to_string would give "0.500000".
  std::snprintf(anchor, sizeof anchor, "%g", static_cast<double>(g.customs_button_anchor));
  std::string route;
  // Steps are parted by commas and their four numbers by colons: frame 10, x 20, y 30 in scene 4
  // reads "10:20:30:4".
  for (ryx::RouteStep const& s : g.route)
    route += (route.empty() ? "" : ",") + n(s.frame) + ":" + n(s.x) + ":" + n(s.y) + ":" + n(s.scene);
  // The keys must match the field names in the facts rows exactly. The test sees only what this
  // map holds, so a field added to the record needs an entry here as well as its rows.
  f = {{"id", g.id},
       {"title", g.title},
       {"song_clock", n(g.song_clock)},
       {"song_tag", n(g.song_tag)},
       {"chart_tags", join(g.chart_tags)},
       {"heap_start", n(g.heap_start)},
       {"notes_offset", n(g.notes_offset)},
       {"note_timing_offset", n(g.note_timing_offset)},
       {"combo_end_offset", n(g.combo_end_offset)},
       {"stage_offset", n(g.stage_offset)},
       {"stage_value_offset", n(g.stage_value_offset)},
       {"stage_values", n(g.stage_values)},
       {"judge", n(g.judge)},
       {"scene_root", n(g.scene_root)},
       {"scene_depth", n(g.scene_depth)},
       {"scene_title", n(g.scene_title)},
       {"scene_main_menu", n(g.scene_main_menu)},
       {"scene_difficulty", n(g.scene_difficulty)},
       {"scene_map", n(g.scene_map)},
       {"scene_intro", n(g.scene_intro)},
       {"scene_song", n(g.scene_song)},
       {"scene_cleared", n(g.scene_cleared)},
       {"scene_results", n(g.scene_results)},
       {"scene_failed", n(g.scene_failed)},
       {"play_state", n(g.play_state)},
       {"score_offset", n(g.score_offset)},
       {"combo_offset", n(g.combo_offset)},
       {"hd_mute_mask", n(g.hd_mute_mask)},
       {"skip_x", n(g.skip_x)},
       {"skip_y", n(g.skip_y)},
       {"route", route},
       {"tap_frames", n(g.tap_frames)},
       {"difficulty_y", join(g.difficulty_y)},
       {"session_from", n(g.session_from)},
       {"session_to", n(g.session_to)},
       {"route_end", n(g.route_end)},
       {"difficulty_names", join(g.difficulty_names)},
       {"map_tap_x", n(g.map_tap_x)},
       {"map_tap_y", n(g.map_tap_y)},
       {"map_session_at", n(g.map_session_at)},
       {"map_go_at", n(g.map_go_at)},
       {"go_x", n(g.go_x)},
       {"go_y", n(g.go_y)},
       {"autoplay_offset", n(g.autoplay_offset)},
       {"replay_flag_offset", n(g.replay_flag_offset)},
       {"replay_buffer_offset", n(g.replay_buffer_offset)},
       {"approach_var", n(g.approach_var)},
       {"radius_var", n(g.radius_var)},
       {"life_drain_var", n(g.life_drain_var)},
       {"life_bar_textures", join(g.life_bar_textures)},
       {"skins_folder", g.skins_folder},
       {"buttons_need_note", n(g.buttons_need_note)},
       {"save_size", n(g.save_size)},
       {"save_block", n(g.save_block)},
       {"customs_folder", g.customs_folder},
       {"first_tap_at", n(g.first_tap_at)},
       {"repeat_x", n(g.repeat_x)},
       {"repeat_y", n(g.repeat_y)},
       {"repeat_from", n(g.repeat_from)},
       {"give_up_at", n(g.give_up_at)},
       {"stages", join(g.stages)},
       {"customs_button_anchor", anchor},
       {"short_id", g.short_id},
       {"save_ptr", n(g.save_ptr)},
       {"song_stride", n(g.song_stride)},
       {"difficulty_stride", n(g.difficulty_stride)},
       {"difficulties", n(g.difficulties)},
       {"record_format", n(g.record_format)},
       {"flag_byte", n(g.flag_byte)},
       {"story_songs", n(g.story_songs)},
       {"credits_stage", n(g.credits_stage)},
       {"tiers", join(g.tiers)},
       {"rank_scores", join(g.rank_scores)}};
  return f;
}

// Each row gives a game code, a field name and the expected text. The description is looked up
// afresh for every row, so the rows can stand in any order.
TEST(Descriptions, EveryFieldMatchesTheStandinFacts) {
  std::string dir = game_files::temp_folder();
  std::map<std::string, std::set<std::string> > checked;
  for (FactRow const& row : kFactRows) {
    ryx::Game g = ryx::game_of(game_files::rom_with_code(dir, row.code));
    EXPECT_EQ(g.code, row.code);
    std::map<std::string, std::string> fields = description_fields(g);
    // Must come before the lookup below: operator[] would insert an unknown name with empty text,
    // which would then equal a row whose text is empty.
    ASSERT_TRUE(fields.count(row.field)) << row.field;
    EXPECT_EQ(fields[row.field], row.text) << row.code << " " << row.field;
    // A set, so a row given twice counts once and can't make up for a missing one.
    checked[row.code].insert(row.field);
  }
  // no field of the record goes unchecked
  ASSERT_EQ(checked.size(), 3u);
  // Every name collected was found among the map's keys, so equal counts mean equal sets. A
  // default record will do for the count, as the keys don't depend on the values.
  for (auto const& [code, names] : checked)
    EXPECT_EQ(names.size(), description_fields(ryx::Game{}).size()) << code;
  std::filesystem::remove_all(dir);
}

}  // namespace
