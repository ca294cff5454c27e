// The description of each supported game, how the running game is
// recognised, the scene queries and bounded reads of guest main RAM.
#pragma once

#include <string>
#include <vector>

#include "cpu/arm.h"

namespace ryx {

// One timed tap of an autopilot route.
struct RouteStep {
  u64 frame = 0;  // frames after the route's start at which the tap begins
  u32 x = 0;      // tap on the lower screen
  u32 y = 0;      // 0: the y of the chosen difficulty's card
  u32 scene = 0;  // scene id the route expects when the tap begins
};

// The constant description of one supported game. "addr" is a guest
// address, "off" a byte offset, "frame" a time in DS frames.
struct Game {
  char const* id = "";         // "RYX", "KM1", "KM2": data folder, save stem, keys
  char const* title = "";      // window title, texts
  std::string code;            // game code read by game_of (empty from a factory)
  u32 song_clock = 0;          // addr: u32 song time in frames
  u32 song_tag = 0;            // first word of the song-play object
  u32 chart_tags[3] = {};      // first words a valid note list's first note may carry
  u32 heap_start = 0;          // addr: where the song-play object scan starts
  u32 notes_offset = 0;        // off: note pointer array; the note count is 8 further
  u32 note_timing_offset = 0;  // off: added to every note field at +20 and beyond
  u32 combo_end_offset = 0;    // off in a note: its number within its combo group
  u32 stage_offset = 0;        // off in the play state: stage number
  u32 stage_value_offset = 0;  // off in the play state: per-stage value (0 none)
  u32 stage_values = 0;        // addr: u32 per-stage values by stage (0 none)
  u32 judge = 0;               // addr: the note-judge routine
  u32 scene_root = 0;          // addr: start of the scene chain (0 none)
  i32 scene_depth = 0;         // dereferences along the chain
  u32 scene_title = 0;
  u32 scene_main_menu = 0;
  u32 scene_difficulty = 0;
  u32 scene_map = 0;
  u32 scene_intro = 0;    // the skippable scene before a song
  u32 scene_song = 0;     // a song in play (0 none)
  u32 scene_cleared = 0;  // the skippable scene after a cleared song (0 none)
  u32 scene_results = 0;
  u32 scene_failed = 0;
  u32 play_state = 0;    // addr: u32 pointer to the play-state record (0 none)
  u32 score_offset = 0;  // off in the play state: u32 score (0 none)
  u32 combo_offset = 0;  // off in the play state: s16 combo (0 none)
  u32 hd_mute_mask = 0;  // DS sound channels muted while HD audio plays
  u32 skip_x = 0;        // the skip button on the lower screen
  u32 skip_y = 0;
  std::vector<RouteStep> route;  // boot autopilot: power-on to the stage map
  i32 tap_frames = 3;            // frames an autopilot tap is held
  i32 difficulty_y[4] = {};      // y of the four difficulty cards
  u64 session_from = 0;          // route frames at which difficulty and stage are written
  u64 session_to = 0;
  u64 route_end = 0;                     // route frame at which the boot autopilot ends
  char const* difficulty_names[4] = {};  // by difficulty_index
  u32 map_tap_x = 0;                     // first tap of the route from the map
  u32 map_tap_y = 0;
  u32 map_session_at = 0;  // frame of that route writing difficulty and stage
  u32 map_go_at = 0;       // frame of its "go" tap (0: no route from the map)
  u32 go_x = 0;
  u32 go_y = 0;
  u32 autoplay_offset = 0;             // off in the play state: u32 autoplay level (0 none)
  u32 replay_flag_offset = 0;          // off: u32 a replay is playing (0: no replays)
  u32 replay_buffer_offset = 0;        // off: the replay block (0: no replays)
  u32 approach_var = 0;                // addr: u32 approach time (0 none)
  u32 radius_var = 0;                  // addr: u32 hit-circle radius (0 none)
  u32 life_drain_var = 0;              // addr: u32 life drain switch (0 none)
  std::vector<u64> life_bar_textures;  // texture-pack hashes of the life bar
  char const* skins_folder = "";
  u8 buttons_need_note = 1;  // Button mode needs a live note list; the intro is skipped by tap
  u32 save_size = 8192;      // bytes of the save chip
  u32 save_block = 0;        // length of one checksummed save block
  char const* customs_folder = "customs";
  u64 first_tap_at = 0;  // first boot of a fresh save: VBlank of the first tap
  u32 repeat_x = 0;      // first boot: the repeated tap
  u32 repeat_y = 0;
  u64 repeat_from = 0;                 // first boot: VBlank from which the tap repeats
  u64 give_up_at = 0;                  // first boot: VBlank of giving up (0: no first boot known)
  std::vector<char const*> stages;     // stage ids in save order
  float customs_button_anchor = 0.5f;  // 0 left, 0.5 centre
  char const* short_id = "";           // "ryx", "km1", "km2"
  u32 save_ptr = 0;                    // addr: u32 pointer to the save data (0 none)
  u32 song_stride = 0;                 // save bytes per song
  u32 difficulty_stride = 0;           // save bytes per difficulty record
  i32 difficulties = 4;                // difficulty records per song
  u8 record_format = 0;                // difficulty record layout (0 or 1)
  i32 flag_byte = -1;                  // index of a record's flag bytes (-1 none)
  i32 story_songs = 0;                 // later songs are bonus songs
  u32 credits_stage = 0;               // stage number of the credits song
  std::vector<i32> tiers;              // tier of each story song
  std::vector<u32> rank_scores;        // total-score thresholds, ascending
};

// The record of the cartridge at rom_path, chosen by the game code at
// offset 12 ("KZ2J" the third game, "KZMJ" the second, anything else and an
// unreadable file the first); code holds the 4 bytes read (zeros if none).
Game game_of(std::string const& rom_path);
// The running game's record, made on first use from g_cfg.rom (so not
// before nds_boot); the configuration hook uses game_of instead.
Game const& game();
// Tests: game() answers g until called again with null.
void set_game_for_tests(Game const* g);
// The judge addresses of the three games: first, third, second.
std::vector<u32> const& all_judges();
// 'e' 0, 'n' 1, 'x' 3, any other letter 2.
int difficulty_index(char letter);

// The current scene id through the running game's chain, 0 when there is
// none or a link leaves main RAM.
u32 scene();
// The scene of g's chain over main RAM as it is now.
u32 scene_of(Game const& g);
bool scene_is_main_menu();
bool scene_is_song();
// The intro or the cleared scene, both skippable.
bool scene_has_skip();

// Guest main RAM, 0x02000000 to 0x023FFFFF.
constexpr u32 kMainRamStart = 0x02000000u;
constexpr u32 kMainRamEnd = 0x02400000u;  // one past
// True when the len bytes from addr lie wholly in main RAM.
bool in_main_ram(u32 addr, u32 len = 1);
// Copies len bytes of main RAM at addr into out; false (out untouched)
// unless the whole range lies in main RAM.
bool guest_read(u32 addr, void* out, u32 len);
// Little-endian words of main RAM; false as guest_read.
bool guest_u8(u32 addr, u8& out);
bool guest_u16(u32 addr, u16& out);
bool guest_u32(u32 addr, u32& out);

}  // namespace ryx
