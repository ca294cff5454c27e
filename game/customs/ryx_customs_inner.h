// What the customs module's own files share: loading the catalogue, the
// best-score table and scores.ini, the played custom, and the cartridge
// reader of the ROM import with the naming steps of an import.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio_stream.h"
#include "ryx_customs.h"

namespace ryx {

// Sets the customs folder again, appends the customs found there to the
// catalogue and sorts it (by stage_index, then id).
void load_catalog();
// Empties the catalogue and loads it again; the played custom is found
// again by its id (none when it is gone).
void reload_catalog();
// custom.ini at path into c, over what c holds (id and dir untouched).
// False, c unchanged, when the file cannot be read.
bool read_custom_ini(std::string const& path, Custom& c);

// The whole of a regular file; false, errno set, for anything else or when
// it cannot be read.
bool read_whole(std::string const& path, std::vector<u8>& out);

// The customs folder's scores.ini.
std::string scores_path();
// The best-score table: id + '.' + letter to its best, byte-wise ordered.
std::map<std::string, CustomScore>& custom_scores();
// scores.ini's lines into the table; a missing file adds nothing.
void read_scores();
// The table written whole to scores.ini (its keys that could not be read
// back left out); false, logged, when it cannot be written.
bool write_scores();
// The text of scores.ini for the table.
std::string scores_text(std::map<std::string, CustomScore> const& table);
// One line of scores.ini read into key and score; false for a line that
// is skipped.
bool read_score_line(std::string const& line, std::string& key, CustomScore& score);
// A key (or id) that scores.ini gives back as it was: no '=', no control
// byte, no leading '#'.
bool score_key_ok(std::string const& key);

void set_custom_playing(Custom const* c);
// Customs mode's part of customs_init, after the best scores are read.
void customs_mode_start();

// Customs mode's state shared by its files (main thread only).
extern char g_difficulty;   // the difficulty letter played
extern bool g_auto;         // the boot route runs
extern bool g_again_asked;  // the route from the map starts on the next frame
extern bool g_first_boot;   // this run is the headless first-boot child
extern u32 g_scene_prev;    // the scene of the previous frame

// Processes: the three argument vectors of the children.
std::vector<std::string> launch_args(Custom const& custom, char letter, bool autoplay);
std::vector<std::string> campaign_args();
std::vector<std::string> first_boot_args();
// Why custom cannot be played (its stage index, its file entries and
// their files), empty when it can.
std::string launch_problem(Custom const& custom);
// False when the start save exists; true when a first boot was started,
// already runs or could not start (customs_prepare_error says why).
bool prepare_start_save(std::string const& id, char difficulty, bool autoplay);
// The first-boot watch, every frame first.
void first_boot_watch();
// The first-boot child's own frame: its taps, the main menu or giving up.
void first_boot_frame(NdsInput& in, u64 vblank, u32 scene);
// "customs-make-start-save" at the start: a first boot that cannot start
// ends the run.
void make_start_save_at_start();
// Logs a scene change ("scene-log", or "timing-log" in customs mode).
void scene_log(u32 scene, u64 vblank);

// The play state's address (0: none or outside main RAM).
u32 session();
// The played custom's stage (and stage value) into the play state.
void set_stage(u32 state);

// HD audio of the played custom, loaded at the start of customs mode.
void hd_load(Custom const& custom);
// Song start, HD audio and song end; then the result recorded once the
// song's end scene shows.
void song_frame(u32 scene);
void record_frame(u32 scene);

// The audio layer's stream calls that HD audio makes; tests put a
// recording stream in their place.
struct HdOutput {
  bool (*init)();
  void (*quit)();
  AudioStream* (*open)(AudioSpec const& format);
  void (*destroy)(AudioStream* s);
  bool (*put)(AudioStream* s, void const* data, int bytes);
  int (*queued)(AudioStream* s);
  bool (*clear)(AudioStream* s);
  bool (*set_ratio)(AudioStream* s, float ratio);
  bool (*set_gain)(AudioStream* s, float gain);
  bool (*resume)(AudioStream* s);
  char const* (*error)();
};
// Tests: null puts the audio layer back.
void set_hd_output_for_tests(HdOutput const* out);

// Tests: every state of customs mode back to a campaign run's start (a
// first-boot child still running is killed).
void customs_reset_for_tests();
void mode_reset_for_tests();
void hd_reset_for_tests();
// Tests: the wall clock that bounds the first boot (nanoseconds).
void set_customs_clock_for_tests(u64 (*now_ns)());

// One cartridge image in memory with its file table and file names.
struct RomFiles {
  std::vector<u8> image;
  // the full path of each allocation-table entry ("data/seq/x.seq_"), empty
  // for an entry the name table does not name
  std::vector<std::string> names;
  std::vector<std::pair<u32, u32>> fat;  // [start, end) of each entry

  // Reads the image and builds its tables; false for an unreadable file, an
  // image shorter than a header or tables outside it. Names with a part
  // "." or "..", a '\\' or a NUL are left out.
  bool load(std::string const& path);
};

// The title of a custom ROM's file name for the stage it replaces: the
// stem, the text in its last parentheses, less "FG_" and "<stage>_".
std::string rom_title(std::string const& file_name, std::string const& stage);
// '_' becomes a blank and a blank goes between a lower-case letter and an
// upper-case one ("My_coolSong": "My cool Song").
std::string display_title(std::string const& title);

}  // namespace ryx
