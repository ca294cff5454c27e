// The options bar's menus: Game, Display, Look, Input, Sound & Timing,
// Assist, Effects and Help. Each item acts at once and saves.
#include <SDL2/SDL.h>
#include <imgui.h>

#include <cstdio>
#include <string>

#include "display/display.h"
#include "game/core/games.h"
#include "game/core/ryx_buttons.h"
#include "game/core/ryx_fx.h"
#include "game/core/ryx_paths.h"
#include "game/core/ryx_play.h"
#include "game/core/ryx_rumble.h"
#include "game/core/ryx_settings.h"
#include "game/customs/ryx_customs.h"
#include "game/leaderboard/ryx_leaderboard.h"
#include "game/skins/ryx_skins.h"
#include "machine/audio.h"
#include "platform/sdl3_gamepad.h"
#include "ryx_ui_actions.h"
#include "ryx_ui_internal.h"

namespace ryx {
namespace {

// Belongs directly after the item it explains, because IsItemHovered asks about the last item
// submitted. The "%s" keeps a percent sign in the text from being read as a format.
void tooltip(char const* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void heading(char const* text) { ImGui::TextDisabled("%s", text); }

// The check mark only reflects selected; ImGui keeps no choice of its own. True comes back just in
// the frame of the click, and the caller then stores the value.
bool radio(char const* label, bool selected) { return ImGui::MenuItem(label, nullptr, selected); }

// A flip of a setting that is saved.
void flip(char const* label, bool& value, char const* tip = nullptr, char const* shortcut = nullptr) {
  // The reference lets the click change the live setting itself, so code after this call in the
  // same frame already sees the new value.
  if (ImGui::MenuItem(label, shortcut, value)) {
    value = !value;
    settings_save();
  }
  if (tip) tooltip(tip);
}

void game_menu() {
  // BeginMenu is false while the menu is closed, and EndMenu may be called only after it returned
  // true. Each menu function here therefore returns early instead of falling through to its end.
  if (!ImGui::BeginMenu("Game")) return;
  if (ImGui::MenuItem("Customs...")) customs_ui_open();
  // The test on the left keeps the item from being drawn at all unless a custom is playing.
  if (custom_playing() && ImGui::MenuItem("Back to campaign")) customs_back_to_campaign();
  if (ImGui::MenuItem("RetroAchievements...")) g_ra = true;
  ImGui::Separator();
  bool const unlock = unlock_all_setting();
  if (ImGui::MenuItem("Unlock All (next launch)", nullptr, unlock)) ui_flip_unlock_all();
  // The setting is what the next launch will use, the active flag what this run uses. The tip
  // compares them after the click was handled, so switching the setting on in a run without it
  // adds "(Restart to apply.)" at once, and switching it back removes the line.
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip(
        "Everything unlocked, on a save of its own (the real one is not touched).\n"
        "Your campaign's best scores carry over into it; nothing goes back the other way.\n"
        "No achievements while it is on. Scores still count on the leaderboard.\n"
        "Takes effect when the game is started again.%s",
        unlock_all_setting() != unlock_all_active() ? "\n(Restart to apply.)" : "");
  if (unlock_all_active()) heading("   Unlock All is on in this run");
  ImGui::Separator();
  // The pointer may be null. The item is then drawn without a check mark and a click on it does
  // nothing, hence the second test after the call.
  bool* shown = leaderboard_shown();
  if (ImGui::MenuItem("Leaderboard in songs", "Tab", shown && *shown) && shown) {
    *shown = !*shown;
    leaderboard_saved();
  }
  if (ImGui::MenuItem("Leaderboard settings...")) leaderboard_settings_open();
  ImGui::Separator();
  // The key names on the right are only text to ImGui, which does not act on them; the click does
  // its work through the ui_ function.
  if (ImGui::MenuItem("Screenshot", "F12")) ui_screenshot();
  if (ImGui::MenuItem("Open the save folder")) ui_open_save_folder();
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s\nThe save, the settings, screenshots and the log.", ui_save_folder().c_str());
  ImGui::Separator();
  if (ImGui::MenuItem("Quit", "Esc")) ui_quit();
  ImGui::EndMenu();
}

void display_menu() {
  if (!ImGui::BeginMenu("Display")) return;
  // One copy serves the whole menu. A setter queues its change for the next frame, so the check
  // marks below keep comparing with the same values even after a click.
  DisplaySettings const d = display_settings();
  heading("Resolution");
  if (radio("Auto (follows the window)", d.scale == 0)) ui_set_scale(0);
  for (int n = 1; n <= 6; ++n) {
    char label[64];
    // The size is that of one DS screen, 256x192, times n: 4 gives "4x  (1024x768 a screen)", and
    // only 6 gets the 4K suffix.
    std::snprintf(label, sizeof label, "%dx  (%dx%d a screen)%s", n, 256 * n, 192 * n, n == 6 ? "  4K" : "");
    if (radio(label, d.scale == n)) ui_set_scale(n);
  }
  ImGui::Separator();
  heading("Layout (F9 cycles)");
  // The position in this array is the layout number that is compared and stored, so the order has
  // to stay that of NdsLayout.
  char const* const layouts[4] = {"Vertical (one above the other)", "Side by side", "Top screen only",
                                  "Bottom screen only"};
  for (int i = 0; i < 4; ++i)
    if (radio(layouts[i], d.layout == i)) ui_set_layout(i);
  ImGui::Separator();
  heading("Frame rate");
  if (radio("DS (59.83, accurate)", d.fps == 0)) ui_set_fps(0);
  // The rate is both the label and the stored value. The tooltip call sits inside the loop so that
  // each of the three entries gets it.
  for (int fps : {60, 120, 240}) {
    if (radio(std::to_string(fps).c_str(), d.fps == fps)) ui_set_fps(fps);
    tooltip("Runs the game at 60 (0.29% fast): smooth on a display at this rate.");
  }
  // Any negative rate shows as uncapped, while a click stores -1.
  if (radio("Uncapped", d.fps < 0)) ui_set_fps(-1);
  ImGui::Separator();
  heading("Vsync");
  // The stored values are 0 for auto, 1 for on and 2 for off, so this is not a plain boolean.
  if (radio("Auto", d.vsync == 0)) ui_set_vsync(0);
  tooltip("On when the display's refresh rate suits the frame rate (the default).");
  if (radio("On", d.vsync == 1)) ui_set_vsync(1);
  tooltip("Always: no tearing; the frame rate is held to the display's.");
  if (radio("Off", d.vsync == 2)) ui_set_vsync(2);
  tooltip("Never: the least latency; the picture may tear.");
  ImGui::Separator();
  if (ImGui::MenuItem("Fullscreen", "F11 / Alt+Enter", d.fullscreen)) ui_flip_fullscreen();
  if (ImGui::MenuItem("Low latency", nullptr, d.low_latency)) ui_flip_low_latency();
  tooltip("Wait for each picture to be drawn: no frames queued in the driver.");
  ImGui::EndMenu();
}

void look_menu() {
  if (!ImGui::BeginMenu("Look")) return;
  int const filter = display_settings().filter;
  heading("Filter");
  struct Item {
    char const* label;
    char const* tip;
  };
  // As with the layouts, the index is the stored filter number; moving an entry would change what
  // a saved setting selects.
  Item const filters[4] = {{"Sharp", "The DS's pixels, crisp (the default)."},
                           {"Bilinear", "Pixels blended with their neighbours: soft."},
                           {"Bicubic", "Smooth curves between the pixels, still fairly crisp."},
                           {"Soft", "The most blended (a B-spline): the least pixelated."}};
  for (int i = 0; i < 4; ++i) {
    if (radio(filters[i].label, filter == i)) ui_set_filter(i);
    tooltip(filters[i].tip);
  }
  // A game with an empty skins folder name gets neither the separator nor the skin entries.
  if (game().skins_folder[0] != '\0') {
    ImGui::Separator();
    skins_look_menu();
  }
  ImGui::EndMenu();
}

void hit_keys() {
  heading("Hit keys (keyboard)");
  // Held by reference, so a key cleared in one row is already gone when the same row is read
  // again.
  ButtonSettings const& b = buttons();
  for (int slot = 0; slot < 4; ++slot) {
    // The slot number goes into the ImGui IDs of the row. Without it the four rows would share one
    // "clear" popup, and a right-click on one key could not be told from another.
    ImGui::PushID(slot);
    char label[96];
    // A slot without a key and a key that SDL has no name for both end up as an empty string,
    // which the label shows as "-".
    char const* name = b.key[slot] ? SDL_GetScancodeName(static_cast<SDL_Scancode>(b.key[slot])) : "";
    if (ui_capture_slot() == slot)
      std::snprintf(label, sizeof label, "Key %d: press a key... (Esc: cancel)", slot + 1);
    else
      std::snprintf(label, sizeof label, "Key %d: %s", slot + 1, name[0] ? name : "-");
    // the menu stays open, so that the capture shows
    if (ImGui::Selectable(label, false, ImGuiSelectableFlags_DontClosePopups)) ui_capture_start(slot);
    // Only a slot that holds a key offers the right-click popup. EndPopup, like EndMenu, is called
    // only when its Begin returned true.
    if (b.key[slot] && ImGui::BeginPopupContextItem("clear")) {
      if (ImGui::MenuItem("Clear")) ui_clear_key(slot);
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  heading("Click a key to change it; right-click to clear.");
}

void gamepads() {
  heading("Gamepads");
  // Starts at zero, so that the loop is skipped and "none connected" appears when no list comes
  // back.
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  for (int i = 0; i < count; ++i) {
    SDL_Gamepad* pad = SDL_GetGamepadFromID(ids[i]);
    // A pad that gives no handle or no name is still listed, under the plain word "gamepad".
    char const* name = pad ? SDL_GetGamepadName(pad) : nullptr;
    ImGui::BulletText("%s", name ? name : "gamepad");
  }
  // The array of IDs belongs to the caller, and this function asks for a new one in each frame the
  // menu is open.
  SDL_free(ids);
  if (count == 0) ImGui::BulletText("none connected");
  heading("Outside songs: bottom B, right A, left Y, top X,");
  heading("d-pad, Start, Back = Select, shoulders L/R.");
  heading("Keyboard as the DS: X A, Z B, S X, A Y, Q L, W R,");
  heading("Enter Start, Backspace Select, arrows. Mouse: stylus.");
}

void input_menu() {
  if (!ImGui::BeginMenu("Input")) return;
  ButtonSettings& b = buttons();
  RumbleSettings& rb = rumble();
  flip("Button mode", b.on,
       "In a song, a gamepad's face buttons, its d-pad or the keys below hit the notes:\n"
       "tap on the beat, hold through sliders; for spinners mash, pull the triggers\n"
       "or turn the left stick round. In a song's intro and the comics they press SKIP.\n"
       "Achievements count in it, as they do with the mouse.");
  // Disabled blocks nest, and an inner one cannot enable what an outer one has disabled. The
  // strength slider therefore needs both Button mode and Rumble on, while the trigger item, placed
  // after the inner block ends, needs only Button mode.
  ImGui::BeginDisabled(!b.on);
  flip("Rumble", rb.on,
       "In Button mode, the gamepad's motors (a DualSense's haptics, a Switch controller's HD rumble):\n"
       "high for the note that ends a combo and a spinner's end, medium for each hit and miss,\n"
       "low for slider ticks; nothing while a spinner turns.");
  ImGui::BeginDisabled(!rb.on);
  ImGui::SetNextItemWidth(10 * ImGui::GetFontSize());
  // The slider writes straight into the setting and saves in each frame that changes it.
  // AlwaysClamp also holds a number typed in after Ctrl+click to 10..100.
  if (ImGui::SliderInt("Rumble strength", &rb.strength, 10, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    settings_save();
  ImGui::EndDisabled();
  flip("DualSense trigger resistance", b.trigger_feel,
       "On a spinner, L2 and R2 mash it, and a DualSense's triggers push back:\n"
       "hard at first, easing as the spinner speeds up.");
  ImGui::EndDisabled();
  ImGui::Separator();
  hit_keys();
  ImGui::Separator();
  gamepads();
  ImGui::EndMenu();
}

void sound_menu() {
  if (!ImGui::BeginMenu("Sound & Timing")) return;
  // Widths are given in font sizes, so that they grow with the interface scale.
  float const width = 12 * ImGui::GetFontSize();
  int volume = ui_volume();
  ImGui::SetNextItemWidth(width);
  if (ImGui::SliderInt("Volume", &volume, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    ui_set_volume(volume);
  tooltip("The game's sound: songs, voices and effects (75% by default).");
  // A local copy is edited and goes back through the setter. ImGui fills in only the frame count,
  // since the format already holds the milliseconds: an offset of 3 reads "+3 frames (+50 ms)".
  int frames = offset();
  ImGui::SetNextItemWidth(width);
  if (ImGui::SliderInt("Offset", &frames, -8, 8, ui_offset_format(frames).c_str(),
                       ImGuiSliderFlags_AlwaysClamp))
    ui_set_offset(frames);
  tooltip(
      "Taps this many frames after their note are judged as on it.\n"
      "Raise it if you hit late (your sound or picture reaches you late).");
  // SliderFloat needs a float, so the latency is copied. The slider moves freely, and
  // ui_set_latency takes the result to half frames: 2.3 is passed on as 2.5.
  float latency = static_cast<float>(audio_latency());
  ImGui::SetNextItemWidth(width);
  if (ImGui::SliderFloat("Sound latency", &latency, 1.0f, 6.0f, ui_latency_format(latency).c_str(),
                         ImGuiSliderFlags_AlwaysClamp))
    ui_set_latency(latency);
  tooltip("The sound queued ahead of the device: less is sooner, too little crackles.");
  ImGui::Separator();
  if (ImGui::MenuItem("Calibrate...", nullptr, g_calibration)) g_calibration = !g_calibration;
  ImGui::EndMenu();
}

void assist_menu() {
  Game const& g = game();
  // The approach test has to come before BeginMenu: once that has returned true, leaving without
  // EndMenu would unbalance ImGui's window stack.
  if (!g.approach_var || !ImGui::BeginMenu("Assist")) return;
  AssistSettings& a = assists();
  auto choose = [](i32& field, int value) {
    field = value;
    settings_save();
  };
  heading("Approach (how long a note shows before its beat)");
  struct Choice {
    char const* label;
    int value;
  };
  // The value is a percentage of the normal showing time, so a larger one is slower: 130 shows a
  // note 30% longer, 80 a fifth shorter. The game's own timing is stored as 0, not as 100.
  for (Choice c : {Choice{"Normal (the game's own)", 0}, Choice{"Slow  (+30%)", 130},
                   Choice{"Slower  (+65%)", 165}, Choice{"Fast  (-20%)", 80}})
    if (radio(c.label, a.approach_pct == c.value)) choose(a.approach_pct, c.value);
  heading("(from the next song)");
  ImGui::Separator();
  heading("Hit circle leniency");
  for (Choice c :
       {Choice{"Normal", 0}, Choice{"Generous  (+5 px)", 5}, Choice{"Very generous  (+11 px)", 11}})
    if (radio(c.label, a.hit_extra == c.value)) choose(a.hit_extra, c.value);
  if (g.life_drain_var) {
    ImGui::Separator();
    flip("No-Fail", a.no_fail, "The life gauge stays where it starts: misses never end the song.");
    // Hiding the bar can be changed only while No-Fail is on; switching No-Fail off greys the item
    // but leaves its stored value alone.
    ImGui::BeginDisabled(!a.no_fail);
    flip("   Hide the life bar", a.hide_life);
    ImGui::EndDisabled();
  }
  ImGui::EndMenu();
}

void effects_menu() {
  if (!ImGui::BeginMenu("Effects")) return;
  // Building a string makes this a comparison of the text and not of pointers. It picks the labels
  // only; the settings behind them are the same for each game.
  bool const first = std::string(game().id) == "RYX";
  EffectSettings& fx = effects();
  flip(first ? "Fire behind the Rushers" : "Fire behind the squad", fx.on,
       "From a 30x combo (the first combo burst): the Kazoo games' fire, taller as the\n"
       "combo grows, flaring with each hit.");
  flip(first ? "Velvet flashes" : "Bursts on perfect groups", fx.flashes,
       "A flash when a group of notes ends all 300.");
  ImGui::SetNextItemWidth(10 * ImGui::GetFontSize());
  if (ImGui::SliderInt("Intensity", &fx.intensity, 10, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    settings_save();
  ImGui::EndMenu();
}

void help_menu() {
  if (!ImGui::BeginMenu("Help")) return;
  // These items only open their windows; ui_frame draws those after the menu bar, so a window
  // appears in the same frame as the click.
  if (ImGui::MenuItem("Shortcuts")) g_shortcuts = true;
  if (ImGui::MenuItem("About")) g_about = true;
  ImGui::EndMenu();
}

}  // namespace

// The order of the calls is the order of the menus from left to right.
void ui_menus() {
  game_menu();
  display_menu();
  look_menu();
  input_menu();
  sound_menu();
  assist_menu();
  effects_menu();
  help_menu();
}

}  // namespace ryx
