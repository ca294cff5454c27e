// The launcher: one card per supported game, the dump chosen for each,
// checked against the one expected dump, remembered in launcher.ini, and
// the game's runner build started as a child process. It shares nothing
// with the runner but its command line and the data-folder layout.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rom_music.h"

struct SDL_Process;
struct AudioStream;

struct GameRow {
  char const* code;       // runner build, data folder, log, launcher.ini key, --play
  char const* title;      // card and messages
  char const* game_code;  // the cartridge header's game code
  char const* cartridge;  // the phrase of the card texts
  char const* hash;       // expected rcheevos DS hash; "" when this package does not know it
  char const* stream;     // the menu music in the dump's sound archive
};

constexpr int kSlots = 3;
extern GameRow const kGames[kSlots];
// Filled in when the package is built (expected_hashes.cpp).
extern char const* const kExpectedHash[kSlots];

constexpr char kProduct[] = "Velvet Kazoo: Encore Hall";

struct Banner {
  bool ok = false;  // the header's game code is four characters in '0'..'Z'
  std::string code;
  uint8_t icon[32 * 32 * 4] = {};  // RGBA, rows top first
  bool has_icon = false;
  std::string title;  // English title, lines joined, publisher line dropped
};

enum SlotState : int32_t { none = 0, gone = 1, mismatch = 2, verified = 3 };

struct Slot {
  std::string path;
  SlotState state = none;
  std::string hash;
  Banner banner;
  SDL_Texture* icon = nullptr;
  int32_t exit_code = 0;  // of the last run that did not end with 0; minus the signal that ended it
  bool failed = false;
  RomMusic music;
  bool music_ok = false;
  uint64_t added = 0;      // SDL ticks of the last successful take; 0 when no pop animation runs
  bool unchecked = false;  // verified by its game code alone: the expected hash is unknown
};

struct MusicPlayer {
  AudioStream* stream = nullptr;
  int32_t now = -1;
  int32_t wanted = -1;
  bool once = false;
  uint64_t position = 0;
  float gain = 0;
  bool enabled = true;
  int32_t stream_rate = 0;  // the rate the stream was opened with
};

// The command line.
struct Options {
  std::vector<std::string> roms;
  std::string play;
  std::string shot;
  int shot_frame = 5;
  std::string data;
  std::string music_stream;  // --music-wav STREAM OUT.wav
  std::string music_out;
};
Options parse_args(int argc, char** argv);

// launcher.ini as text, and read back: the remembered path of each slot
// and the music switch.
std::string ini_text(std::string const (&paths)[kSlots], bool music);
void ini_parse(std::string const& text, std::string (&paths)[kSlots], bool& music);

// The rcheevos Nintendo DS hash of a file; empty when it cannot be made.
std::string dump_hash(std::string const& path);
Banner read_banner(std::string const& path);
// The row a dump belongs to, by its hash or else its banner's game code;
// -1 for none.
int identify(std::string const& hash, Banner const& banner);
// The note for a dump that is none of the three games (name: its file name).
std::string not_ours_note(std::string const& name, Banner const& banner);

// ---- program state (main thread, but for the dialog queue) ----
extern std::string g_exe_dir;
extern bool g_portable;
extern std::string g_data_override;
extern std::string g_note;
extern bool g_note_bad;
extern SDL_Process* g_proc;
extern int32_t g_running;
extern std::mutex g_pick_mu;
extern std::vector<std::pair<int32_t, std::string>> g_picked;
extern int32_t g_shot_frame;
extern Slot g_slots[kSlots];
extern MusicPlayer g_music;

bool check(int slot);
void take(int slot, std::string const& path);
bool exe_present(int slot);
void play(int slot);
void save();
std::string ini_path();
std::string data_dir(char const* name);
std::string chartsmith_exe();
void chartsmith_start();
void picked(void* userdata, char const* const* files, int filter);
void choose_dump(int slot);
void set_note(bool bad, std::string text);
// One step of the menu music; pointed: the card the user points at, -1 none.
void music_step(int pointed);

// ---- the window (window.cpp) ----
extern SDL_Window* g_window;
extern SDL_Renderer* g_ren;
// Window and renderer, header picture; false when either cannot be made
// (SDL_GetError says why).
bool window_open();
void ui_setup();
// Hands an event to the user interface.
void window_event(SDL_Event const& e);
// Builds and draws one frame (frame counts from 1), runs the music step
// and, on frame g_shot_frame, writes the screenshot to shot (when given).
void window_frame(uint64_t frame, std::string const& shot);
void window_close();

int launcher_main(int argc, char** argv);
