// Custom songs: what the game layer calls of the customs module, and the
// catalogue, best scores and import that the Customs screens use.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cpu/arm.h"

struct NdsInput;

namespace ryx {

// One custom song: a folder in the customs folder with its custom.ini.
struct Custom {
  std::string id;   // the folder's name
  std::string dir;  // the folder's full path
  std::string title;
  std::string artist;
  std::string stage;                         // the story stage whose chart it replaces
  std::string replaces;                      // text naming what it replaces
  i32 stage_index = 0;                       // index in the game's stage ids
  std::vector<std::string> files;            // cartridge paths it replaces
  std::map<std::string, std::string> extra;  // every other custom.ini key
  std::string difficulties = "enhx";         // charted difficulty letters

  // The letter to play when asked is not charted: the charted letter
  // nearest by difficulty_index, the first of them on a tie.
  char pick(char asked) const;
};

// The best result of one custom at one difficulty; all zeros: none.
struct CustomScore {
  u32 score = 0;
  i32 count300 = 0;
  i32 count100 = 0;
  i32 count50 = 0;
  i32 miss = 0;
  bool cleared = false;
};

// The catalogue, in order of stage_index.
std::vector<Custom> const& customs();
// The customs folder the catalogue was last loaded from.
std::string const& customs_folder();
// The best of id at difficulty letter; all zeros when there is none.
CustomScore custom_best(std::string const& id, char letter);

// Imports a custom's folder or a custom ROM (path, UTF-8) into the customs
// folder and reloads the catalogue; returns the message for the user.
std::string customs_import(std::string const& path);
// The last component of path, trailing separators aside.
std::string base_name(std::string const& path);
// Every byte but ASCII letters, digits, '-' and '_' becomes '_'; an empty
// text gives "custom".
std::string sanitize(std::string text);

// Once, from the layer's start after the other features' options.
void customs_init();
// Per emulated frame, after the effects and before Button mode; true when it
// supplied this frame's input itself (it then cleared in first).
bool customs_frame(NdsInput& in, u64 vblank);
// The custom this process plays in customs mode; null in a campaign run.
Custom const* custom_playing();
// After every output volume change: the HD audio's gain follows.
void customs_volume_changed();
// Leaves customs mode: restarts the runner on the campaign save and quits.
void customs_back_to_campaign();

// Plays custom at the charted difficulty nearest to difficulty: again from
// the stage map inside this process when it plays that custom there, else
// by starting the runner anew in customs mode (after the start save is
// made, when there is none yet) and quitting this process.
void customs_launch(Custom const& custom, char difficulty, bool autoplay);
// The game's first boot runs to make the start save.
bool customs_preparing();
// Why the last launch could not start (empty when none failed).
std::string const& customs_prepare_error();
// The difficulty letter of customs mode.
char custom_difficulty();
// A route or walk of customs mode drives the game's menus.
bool customs_autopilot();
// A route stopped on a scene it did not expect (for the rest of the run).
bool customs_autopilot_failed();
// The running game's name of a difficulty letter ("" when it has none).
char const* customs_difficulty_name(char letter);
// The Customs screens are asked to open (once per request).
bool customs_take_show_request();
// The Customs screens open from the next UI frame.
void customs_ui_open();
// Escape: closes the Customs screens when open (true), else false.
bool customs_ui_escape();
// Once per UI frame inside the options bar's ImGui frame.
void customs_ui_draw();

}  // namespace ryx
