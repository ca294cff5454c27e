// Display titles of the story songs of the three games.
#include <cstring>
#include <map>

#include "game/core/games.h"
#include "ryx_leaderboard.h"

namespace ryx {

namespace {

// The first and third games by chart id, the second by stage index.
std::map<std::string, char const*> const kRYX = {
    {"SS01", "Opening Velvet"},   {"SS02", "Neon Avenue"},     {"SS06", "Paper Lanterns"},
    {"SS04", "Midnight Courier"}, {"SS05", "Glass Staircase"}, {"SS09", "Copper Sky"},
    {"SS10", "Slow Satellite"},   {"SS03", "Marble Run"},      {"SS08", "Harbour Lights"},
    {"SS11", "Static Bloom"},     {"SS13", "Velvet Engine"},   {"SS12", "Amber Signal"},
    {"SSB03", "Backstage Pass"},  {"SS07", "Lantern Parade"},  {"SS15A", "Finale (Part 1)"},
    {"SS15B", "Finale (Part 2)"}, {"SSB02", "Encore Shuffle"}, {"SSB01", "Curtain Call"},
    {"SS14", "Closing Credits"},
};

// Lookups go through find, so the order of these rows has no effect, and a chart id without a row
// falls back to the id itself in song_title_of.
std::map<std::string, char const*> const kKM2 = {
    {"OS01", "Back in Step"},         {"OS02", "Second Helping"},   {"OS04", "Marching Mice"},
    {"OS06", "Kite Festival"},        {"OS08", "Brass Bicycle"},    {"OS10", "Lighthouse Keeper"},
    {"OSB02", "Bonus Bandstand"},     {"OS11", "Toy Soldiers"},     {"OS03", "Puddle Jumper"},
    {"OS07", "Night Market"},         {"OS14", "Seaside Stomp"},    {"OS12", "Autumn Leaves"},
    {"OS13", "Carnival Crowd"},       {"OS05", "Pocket Orchestra"}, {"OS15A", "Last March (Part 1)"},
    {"OS15B", "Last March (Part 2)"}, {"OSB03", "Bonus Brass"},     {"OSB01", "Bonus Drums"},
    {"OS09", "Curtain Kazoo"},
};

// A title's position is its stage index, so inserting or moving one shifts the titles after it.
// The length 15 is repeated in the bound of song_title_of and has to change with it.
char const* const kKM1[15] = {
    "March of the Kazoos", "Picnic Panic",    "Sunday Drummer", "Lemonade Stand", "Bus Stop Boogie",
    "Rooftop Waltz",       "Clockwork Choir", "Paper Plane",    "Rainy Parade",   "Garden Gnomes",
    "Tin Can Telephone",   "Firefly Fair",    "Snow Day",       "Grand Finale",   "Kazoo Credits",
};

}  // namespace

// The game id picks the source: RYX and KM2 look up chart and ignore index, KM1 uses index and
// ignores chart. For example ("KM2", "OS04", 0) gives "Marching Mice" and ("KM1", "", 1) gives
// "Picnic Panic". Whatever finds no title returns chart unchanged.
std::string song_title_of(std::string const& game_id, std::string const& chart, int index) {
  if (game_id.size() != 3) return chart;
  auto const* table = game_id == "RYX" ? &kRYX : game_id == "KM2" ? &kKM2 : nullptr;
  if (table) {
    auto it = table->find(chart);
    if (it != table->end()) return it->second;
  }
  if (game_id == "KM1" && index >= 0 && index < 15) return kKM1[index];
  return chart;
}

// The stage number serves twice, as the position of the chart id in the game's stage list and as
// the index for the game that has no chart table.
std::string song_title(int stage) {
  Game const& g = game();
  if (stage < 0 || static_cast<std::size_t>(stage) >= g.stages.size()) return "?";
  return song_title_of(g.id, g.stages[stage], stage);
}

}  // namespace ryx
