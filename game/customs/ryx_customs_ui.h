// What the Customs screens' two files share: the UI state, pictures,
// previews and the import row (ryx_customs_ui.cpp), and the full-screen
// screen (ryx_customs_screen.cpp). Main thread only.
#pragma once

#include <imgui.h>

#include <string>

#include "game/skins/ryx_romgfx.h"
#include "ryx_customs_inner.h"

namespace ryx {

extern bool g_open;       // the UI is open
extern bool g_list_view;  // the list window instead of the full-screen screen
extern char g_diff;       // the difficulty letter chosen in the UI
extern bool g_autoplay;   // the UI's Autoplay checkbox

// The first draw of either face sets g_diff (the played custom's letter in
// customs mode, else 'h') and g_autoplay (the game's autoplay).
void ui_first_draw();

// The picture of a BMP file as a texture, cached per path (failures too).
GameTex const& texture(std::string const& path);
// The custom's file of a custom.ini key ("art", "hd", ...): its folder
// joined with the value (an absolute value stands alone); empty when the
// key is not there.
std::string asset(Custom const& c, char const* key);
// The difficulty's name cut before its first " (".
std::string short_name(char letter);
// The placeholder picture's colour, from the custom's id.
ImVec4 placeholder_colour(std::string const& id);
// The picture of a key as a layout item of width w: the texture, or the
// placeholder box with the custom's title ("Stage " + stage for
// "stage_card").
void image(Custom const& c, char const* key, float width);
// The placeholder's label of a key.
std::string picture_label(Custom const& c, char const* key);

// The import row: the two dialogs, the customs folder, the preparation
// and import messages.
void import_buttons();
// The file dialogs' callback (any thread).
void picked(void* userdata, char const* const* files, int filter);

// Plays path from start seconds for length seconds (start < 0: the whole
// file); the playing preview's path again stops it. The game is muted
// while a preview plays.
void preview_play(std::string const& path, double start, double length);
// path is the playing preview: its fades are applied; false (and the
// preview stopped) once it has drained.
bool preview_playing(std::string const& path);
// Stops a playing preview and unmutes the game.
void preview_stop();
// The preview stopped, then the custom played at letter.
void launch(Custom const& c, char letter);

// Milliseconds of SDL's clock.
u64 ui_now_ms();

// The full-screen screen.
void customs_screen();

// Tests: the preview's audio stream calls and the game's mute.
struct PreviewOutput {
  HdOutput const* audio;
  void (*mute)(unsigned mask);
};
// Tests: null puts the audio layer back.
void set_preview_output_for_tests(PreviewOutput const* out);
// Tests: the UI's clock (milliseconds); null puts SDL's back.
void set_ui_clock_for_tests(u64 (*now_ms)());
// Tests: every state of both faces back to a process's start (textures
// are forgotten, not deleted).
void customs_ui_reset_for_tests();
void screen_reset_for_tests();
std::string const& import_message_for_tests();

}  // namespace ryx
