// The product's scene query over a run's main-RAM dump, for the end-to-end
// scene checks: standin-scene-query IMAGE MAIN.BIN prints the scene id the
// game's description finds in the dump (hexadecimal) and the described
// scene it is ("title" ... "failed"), "other" for an id the description
// does not name, "none" for 0.
#include <cstdio>
#include <fstream>

#include "cpu/mem.h"
#include "game/core/games.h"

namespace {

char const* described(ryx::Game const& g, u32 id) {
  if (id == 0) return "none";
  struct Named {
    u32 id;
    char const* name;
  } const scenes[] = {
      {g.scene_title, "title"},     {g.scene_main_menu, "main_menu"}, {g.scene_difficulty, "difficulty"},
      {g.scene_map, "map"},         {g.scene_intro, "intro"},         {g.scene_song, "song"},
      {g.scene_cleared, "cleared"}, {g.scene_results, "results"},     {g.scene_failed, "failed"}};
  for (Named const& s : scenes)
    if (s.id != 0 && s.id == id) return s.name;
  return "other";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: standin-scene-query IMAGE MAIN.BIN\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  in.read(reinterpret_cast<char*>(g_main), kMainSize);
  if (in.gcount() != static_cast<std::streamsize>(kMainSize) ||
      in.peek() != std::ifstream::traits_type::eof()) {
    std::fprintf(stderr, "standin-scene-query: %s is not a %u-byte main-RAM dump\n", argv[2], kMainSize);
    return 2;
  }
  ryx::Game const g = ryx::game_of(argv[1]);
  u32 const id = ryx::scene_of(g);
  std::printf("%08X %s\n", id, described(g, id));
  return 0;
}
