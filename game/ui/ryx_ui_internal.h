// The options bar's state and the pieces its files share; the state is
// defined in ryx_ui.cpp.
#pragma once

namespace ryx {

extern bool g_ready;         // ImGui is set up
extern bool g_backends;      // with the SDL and OpenGL back ends (not in headless tests)
extern bool g_shown;         // the bar is shown; F1 flips it
extern float g_bar_h;        // the menu bar's height in ImGui units, measured when drawn
extern bool g_close_popups;  // Escape asked for the open menus and popups to close
extern bool g_calibration, g_shortcuts, g_about, g_ra;  // the windows are open
extern char g_ra_user[64];
extern char g_ra_pass[128];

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
