// The three built-in game descriptions, recognition by game code, the
// scene chain and bounded guest main-RAM reads.
#include "games.h"

#include <cstdio>
#include <cstring>

#include "cpu/mem.h"
#include "machine/config.h"
#include "ryx_content.h"

namespace ryx {

namespace {

// Supplies the constant record of each supported game and reads the running game's memory through
// it. game_of picks a factory by the ROM's game code, and game() keeps the result for the rest of
// the run unless a test has put its own record in place. The scene queries follow the record's
// pointer chain with guest_u32, which like the other reads goes through guest_read and its range
// check, so a broken link gives scene 0 instead of a stray access. Scene id 0 stands for none
// throughout, which is why the queries test for it before comparing.
Game make_ryx() {
  Game g;
  g.id = "RYX";
  g.title = "Velvet Rush";
  g.song_clock = 0x020CD390;
  g.song_tag = 0x020B4110;
  g.chart_tags[0] = 0x020B4648;
  g.chart_tags[1] = 0x020B478C;
  g.chart_tags[2] = 0x020B48D4;
  g.heap_start = 0x020CD000;
  g.notes_offset = 0x70;
  g.note_timing_offset = 0;
  g.combo_end_offset = 7;
  g.stage_offset = 8;
  g.stage_value_offset = 0;
  g.stage_values = 0;
  g.judge = 0x020681D8;
  g.scene_root = 0x020CD1FC;
  // Three reads lead from scene_root to the id: the word at the root is an address, the word there
  // another, and the word at that one the scene id.
  g.scene_depth = 3;
  g.scene_title = 0x020B3D78;
  g.scene_main_menu = 0x020B7288;
  g.scene_difficulty = 0x020B736C;
  g.scene_map = 0x020B7528;
  g.scene_intro = 0x020B64F0;
  g.scene_song = 0x020B65A0;
  g.scene_cleared = 0x020B6448;
  g.scene_results = 0x020B62C0;
  g.scene_failed = 0x020B66C8;
  g.play_state = 0x020CD248;
  g.score_offset = 0xF8;
  g.combo_offset = 0xE0;
  g.hd_mute_mask = 0xC0;
  g.skip_x = 238;
  g.skip_y = 183;
  // Frames ascend, and a step names the scene that must be showing when its tap begins. The third
  // step has y 0, so its y comes from difficulty_y: 78 for index 2.
  g.route = {{950, 128, 150, g.scene_title},     {1300, 128, 66, g.scene_main_menu},
             {2400, 128, 0, g.scene_difficulty}, {2450, 236, 178, g.scene_difficulty},
             {3650, 126, 103, g.scene_map},      {4300, 236, 178, g.scene_map}};
  g.tap_frames = 3;
  g.difficulty_y[0] = 153;
  g.difficulty_y[1] = 119;
  g.difficulty_y[2] = 78;
  g.difficulty_y[3] = 45;
  // Must lie between the tap on the map at 3650, held for 3 frames, and the go tap at 4300, so
  // that the chosen difficulty and stage are written before the game starts the song.
  g.session_from = 3662;
  g.session_to = 3662;
  g.route_end = 4310;
  g.difficulty_names[0] = "Easy";
  g.difficulty_names[1] = "Normal";
  g.difficulty_names[2] = "Hard";
  g.difficulty_names[3] = "Expert";
  g.map_tap_x = 126;
  g.map_tap_y = 103;
  // Same order as in the boot route: the session is written at 640, ten frames before the go tap
  // at 650.
  g.map_session_at = 640;
  g.map_go_at = 650;
  g.go_x = 236;
  g.go_y = 178;
  g.autoplay_offset = 0x234;
  g.replay_flag_offset = 0x138;
  g.replay_buffer_offset = 0xA0;
  g.approach_var = 0x020B4704;
  g.radius_var = 0x020B22E0;
  g.life_drain_var = 0x020B40C8;
  // Looked up by id, so g.id must be set before this line.
  g.life_bar_textures = game_content(g.id).life_bar_textures;
  g.skins_folder = "skins";
  g.buttons_need_note = 1;
  g.save_size = 262144;
  g.save_block = 2702;
  g.customs_folder = "customs";
  g.first_tap_at = 950;
  g.repeat_x = 245;
  g.repeat_y = 183;
  g.repeat_from = 1350;
  g.give_up_at = 7000;
  // The order is that of the save, not of the names: "SS06" stands at index 2. Reordering would
  // attach saved records to the wrong songs.
  g.stages = {"SS01", "SS02", "SS06",  "SS04", "SS05",  "SS09",  "SS10",  "SS03",  "SS08", "SS11",
              "SS13", "SS12", "SSB03", "SS07", "SS15A", "SS15B", "SSB02", "SSB01", "SS14"};
  g.customs_button_anchor = 0.5f;
  g.short_id = "ryx";
  g.save_ptr = 0x020CD244;
  // Five difficulty records of 28 bytes make up the 140 bytes of a song; the three values have to
  // change together.
  g.song_stride = 140;
  g.difficulty_stride = 28;
  g.difficulties = 5;
  g.record_format = 0;
  g.flag_byte = 26;
  // The first 16 stages are story songs and the last three, from "SSB02" on, bonus songs.
  // credits_stage 15 is the last story song, "SS15B", and tiers holds one entry for each of the
  // 16.
  g.story_songs = 16;
  g.credits_stage = 15;
  g.tiers = {0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 5, 5, 6, 7};
  g.rank_scores = {400000,   1500000,  3000000,  6000000,  10000000, 15000000,
                   20000000, 25000000, 35000000, 50000000, 80000000};
  return g;
}

// Differs from the other two records in having no replay offsets, no flag byte and no bonus songs,
// and in not needing a live note list for Button mode.
Game make_km1() {
  Game g;
  g.id = "KM1";
  g.title = "Kazoo March";
  g.song_clock = 0x0208EDC0;
  g.song_tag = 0x02088888;
  g.chart_tags[0] = 0x020888C0;
  g.chart_tags[1] = 0x02088958;
  g.chart_tags[2] = 0x02088B98;
  g.heap_start = 0x02090000;
  g.notes_offset = 0x6C;
  g.note_timing_offset = 4;
  g.combo_end_offset = 9;
  g.stage_offset = 4;
  g.stage_value_offset = 0;
  g.stage_values = 0;
  g.judge = 0x0202EE30;
  g.scene_root = 0x0208ED68;
  g.scene_depth = 2;
  g.scene_title = 0x020886E0;
  g.scene_main_menu = 0x02089D4C;
  g.scene_difficulty = 0x020887D8;
  g.scene_map = 0x02088C34;
  g.scene_intro = 0x02089624;
  g.scene_song = 0x02088A2C;
  g.scene_cleared = 0x020896D0;
  g.scene_results = 0x02088AAC;
  g.scene_failed = 0x02088B08;
  g.play_state = 0x0208F58C;
  g.score_offset = 0xD4;
  g.combo_offset = 0xBC;
  g.hd_mute_mask = 0xC0;
  g.skip_x = 238;
  g.skip_y = 183;
  // Each step gives its own y, so difficulty_y can stay 0 for this game.
  g.route = {{700, 128, 150, g.scene_title},
             {1350, 150, 48, g.scene_main_menu},
             {2050, 236, 183, g.scene_difficulty},
             {3050, 160, 76, g.scene_map},
             {3450, 236, 183, g.scene_map}};
  g.tap_frames = 9;
  // Falls between the map tap at 3050 and the go tap at 3450.
  g.session_from = 3300;
  g.session_to = 3300;
  g.route_end = 3470;
  g.difficulty_names[0] = "Easy";
  g.difficulty_names[1] = "Normal";
  g.difficulty_names[2] = "Hard";
  g.difficulty_names[3] = "Crazy";
  g.map_tap_x = 160;
  g.map_tap_y = 76;
  g.map_session_at = 390;
  g.map_go_at = 400;
  g.go_x = 236;
  g.go_y = 183;
  g.autoplay_offset = 0x1F8;
  // Zero in both replay offsets marks a game without replays.
  g.replay_flag_offset = 0;
  g.replay_buffer_offset = 0;
  g.approach_var = 0x020891B0;
  g.radius_var = 0x02086184;
  g.life_drain_var = 0x02088A7C;
  g.life_bar_textures = game_content(g.id).life_bar_textures;
  g.skins_folder = "skins";
  g.buttons_need_note = 0;
  g.save_size = 8192;
  g.save_block = 634;
  g.customs_folder = "customs_km1";
  g.first_tap_at = 700;
  g.repeat_x = 238;
  g.repeat_y = 183;
  g.repeat_from = 1100;
  g.give_up_at = 7000;
  g.stages = {"s01", "s02", "s03", "s04", "s05", "s06", "s07", "s08",
              "s09", "s10", "s11", "s12", "s13", "s14", "s15"};
  g.customs_button_anchor = 0.5f;
  g.short_id = "km1";
  g.save_ptr = 0x02090160;
  // 5 records of 8 bytes give the 40 bytes per song.
  g.song_stride = 40;
  g.difficulty_stride = 8;
  g.difficulties = 5;
  g.record_format = 0;
  g.flag_byte = -1;
  // Equal to the length of stages, so there is no bonus song; stage 14 is the last entry, "s15".
  g.story_songs = 15;
  g.credits_stage = 14;
  g.tiers = {0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 5, 5, 6};
  g.rank_scores = {400000,   1200000,  2500000,  5000000,  8000000, 12000000,
                   17000000, 25000000, 35000000, 45000000, 60000000};
  return g;
}

// The one record here with per-stage values, with record_format 1 and with four difficulty records
// per song instead of five.
Game make_km2() {
  Game g;
  g.id = "KM2";
  g.title = "Kazoo March 2";
  g.song_clock = 0x020A7CA0;
  g.song_tag = 0x02092250;
  g.chart_tags[0] = 0x020C04B8;
  g.chart_tags[1] = 0x020C02E8;
  g.chart_tags[2] = 0x020C05CC;
  g.heap_start = 0x020D9000;
  g.notes_offset = 0x70;
  g.note_timing_offset = 0;
  g.combo_end_offset = 7;
  g.stage_offset = 8;
  // Used together with stage_values: this is the offset in the play state, the other the table
  // with one u32 per stage.
  g.stage_value_offset = 4;
  g.stage_values = 0x02091FCC;
  g.judge = 0x020BB2B4;
  g.scene_root = 0x020D70F4;
  g.scene_depth = 2;
  g.scene_title = 0x020ADA5C;
  g.scene_main_menu = 0x020ADC98;
  g.scene_difficulty = 0x020ADD50;
  g.scene_map = 0x020ADEC4;
  g.scene_intro = 0x020B0820;
  g.scene_song = 0x020B0888;
  g.scene_cleared = 0x020B07BC;
  g.scene_results = 0x020B0668;
  g.scene_failed = 0x020B0978;
  g.play_state = 0x020A7A88;
  g.score_offset = 0x10C;
  g.combo_offset = 0xF4;
  g.hd_mute_mask = 0xC0;
  g.skip_x = 238;
  g.skip_y = 183;
  g.route = {{1850, 128, 150, g.scene_title},
             {2650, 65, 55, g.scene_main_menu},
             {3350, 238, 183, g.scene_difficulty},
             {4350, 130, 72, g.scene_map},
             {4750, 238, 183, g.scene_map}};
  g.tap_frames = 9;
  // A range of frames here: it opens after the map tap at 4350 has ended, 9 frames later, and
  // closes 5 frames before the go tap at 4750.
  g.session_from = 4364;
  g.session_to = 4745;
  g.route_end = 4760;
  // the second game's names
  g.difficulty_names[0] = "Easy";
  g.difficulty_names[1] = "Normal";
  g.difficulty_names[2] = "Hard";
  g.difficulty_names[3] = "Crazy";
  g.map_tap_x = 160;
  g.map_tap_y = 88;
  g.map_session_at = 440;
  g.map_go_at = 450;
  g.go_x = 238;
  g.go_y = 183;
  g.autoplay_offset = 0x27C;
  g.replay_flag_offset = 0x15C;
  g.replay_buffer_offset = 0xA0;
  g.approach_var = 0x02092644;
  g.radius_var = 0x0209003C;
  g.life_drain_var = 0x02092200;
  g.life_bar_textures = game_content(g.id).life_bar_textures;
  g.skins_folder = "skins";
  g.buttons_need_note = 1;
  g.save_size = 262144;
  g.save_block = 3334;
  g.customs_folder = "customs_km2";
  g.first_tap_at = 1850;
  g.repeat_x = 238;
  g.repeat_y = 183;
  g.repeat_from = 2250;
  g.give_up_at = 7000;
  g.stages = {"OS01", "OS02", "OS04", "OS06", "OS08",  "OS10",  "OSB02", "OS11",  "OS03", "OS07",
              "OS14", "OS12", "OS13", "OS05", "OS15A", "OS15B", "OSB03", "OSB01", "OS09"};
  g.customs_button_anchor = 0.0f;
  g.short_id = "km2";
  g.save_ptr = 0x020A7A84;
  // 4 records of 40 bytes give the 160 bytes per song.
  g.song_stride = 160;
  g.difficulty_stride = 40;
  g.difficulties = 4;
  g.record_format = 1;
  g.flag_byte = 29;
  g.story_songs = 16;
  g.credits_stage = 15;
  g.tiers = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 5, 5, 6, 7};
  // Twelve thresholds, one more than in the other two records, so code that walks them has to use
  // the vector's size.
  g.rank_scores = {400000,   1500000,  3000000,  6000000,  10000000, 15000000,
                   20000000, 25000000, 35000000, 50000000, 70000000, 100000000};
  return g;
}

}  // namespace

Game game_of(std::string const& rom_path) {
  char code[4] = {};
  if (std::FILE* f = std::fopen(rom_path.c_str(), "rb")) {
    // A short file may have filled part of code, so it is cleared again; four zero bytes match
    // neither code below and lead to make_ryx.
    if (std::fseek(f, 12, SEEK_SET) != 0 || std::fread(code, 1, 4, f) != 4) std::memset(code, 0, 4);
    std::fclose(f);
  }
  Game g = std::memcmp(code, "KZ2J", 4) == 0   ? make_km2()
           : std::memcmp(code, "KZMJ", 4) == 0 ? make_km1()
                                               : make_ryx();
  // The explicit length keeps four characters even if they are zeros, so code is empty only in a
  // record straight from a factory.
  g.code.assign(code, 4);
  return g;
}

namespace {
Game const* g_test_game = nullptr;
}

Game const& game() {
  // Tested before the static is made, so a test that sets its game first does not open the ROM
  // file.
  if (g_test_game) return *g_test_game;
  // Made once: a later change of g_cfg.rom has no effect, and the reference returned stays valid.
  static Game const g = game_of(g_cfg.rom);
  return g;
}

void set_game_for_tests(Game const* g) { g_test_game = g; }

std::vector<u32> const& all_judges() {
  static std::vector<u32> const judges = {make_ryx().judge, make_km2().judge, make_km1().judge};
  return judges;
}

int difficulty_index(char letter) {
  switch (letter) {
    case 'e':
      return 0;
    case 'n':
      return 1;
    case 'x':
      return 3;
    default:
      return 2;
  }
}

bool in_main_ram(u32 addr, u32 len) {
  // Compares len with the room left instead of adding it to addr, since the sum could wrap around.
  // At 0x023FFFFE two bytes are left, so len 2 passes and len 4 fails. The subtraction cannot
  // underflow because addr < kMainRamEnd is tested first.
  return addr >= kMainRamStart && addr < kMainRamEnd && len <= kMainRamEnd - addr;
}

bool guest_read(u32 addr, void* out, u32 len) {
  if (!in_main_ram(addr, len)) return false;
  // Main RAM starts at a multiple of its 4 MB size, so the low 22 bits are the offset: 0x020CD390
  // becomes 0x0CD390.
  std::memcpy(out, g_main + (addr & 0x3FFFFFu), len);
  return true;
}

bool guest_u8(u32 addr, u8& out) { return guest_read(addr, &out, 1); }

bool guest_u16(u32 addr, u16& out) {
  u8 b[2];
  if (!guest_read(addr, b, 2)) return false;
  out = static_cast<u16>(b[0] | b[1] << 8);
  return true;
}

bool guest_u32(u32 addr, u32& out) {
  u8 b[4];
  if (!guest_read(addr, b, 4)) return false;
  out = b[0] | b[1] << 8 | b[2] << 16 | static_cast<u32>(b[3]) << 24;
  return true;
}

// Reads scene_depth words, each giving the address of the next, and returns the last one unchecked
// as the id. With depth 0 the root itself is the id. A null link is outside main RAM, so it ends
// the chain with 0.
u32 scene_of(Game const& g) {
  u32 a = g.scene_root;
  if (a == 0) return 0;
  if (g.scene_depth <= 0) return a;
  for (i32 k = 0; k < g.scene_depth; ++k)
    if (!guest_u32(a, a)) return 0;
  return a;
}

u32 scene() { return scene_of(game()); }

bool scene_is_main_menu() {
  u32 id = game().scene_main_menu;
  // Without the test for 0, a record lacking this scene would match whenever the chain is broken.
  return id != 0 && id == scene();
}

bool scene_is_song() {
  u32 id = game().scene_song;
  return id != 0 && id == scene();
}

bool scene_has_skip() {
  u32 s = scene();
  return s != 0 && (s == game().scene_intro || s == game().scene_cleared);
}

}  // namespace ryx
