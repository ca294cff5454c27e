// The options bar's state and the pieces its files share.
#pragma once

namespace ryx {

struct UiState {
  bool ready = false;         // ImGui is set up
  bool backends = false;      // with the SDL and OpenGL back ends (not in headless tests)
  bool shown = true;          // F1 flips it
  float bar_h = 0;            // the menu bar's height in ImGui units, measured when drawn
  bool close_popups = false;  // Escape asked for the open menus and popups to close
  bool calibration = false, shortcuts = false, about = false, ra = false;
  char ra_user[64] = {};
  char ra_pass[128] = {};
};
UiState& ui_state();

// The menu bar's menus, inside BeginMainMenuBar.
void ui_menus();
// The Timing calibration, Shortcuts and About windows.
void ui_tool_windows();
// The RetroAchievements window and the achievement toasts.
void ui_ra_window();
void ui_toasts();

// One UI frame between ImGui::NewFrame and ImGui::Render.
void ui_frame(bool fullscreen);

// Tests: an ImGui context without back ends or GL, of the given size; the
// bar counts as set up. ui_frame_for_tests runs one whole frame in it.
void ui_setup_headless_for_tests(float w, float h);
void ui_frame_for_tests(bool fullscreen = false);
void ui_shutdown_for_tests();

}  // namespace ryx
