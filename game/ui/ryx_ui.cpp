// The options bar's hooks: ImGui set up on the first drawn picture, the
// events it takes before the display, and one UI frame per presented
// picture, in the order the overlays stack.
#include "ryx_ui.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <string.h>

#include <cmath>

#include "display/display.h"
#include "game/customs/ryx_customs.h"
#include "game/leaderboard/ryx_leaderboard.h"
#include "game/skins/ryx_skins.h"
#include "machine/log.h"
#include "platform/dialog_field_imgui.h"
#include "ryx_ui_actions.h"
#include "ryx_ui_internal.h"

namespace ryx {
namespace {

// SDL2 has no display scale: the display's DPI over 96, or 1 when SDL
// reports none.
float display_scale(SDL_Window* win) {
  float dpi = 0;
  int display = SDL_GetWindowDisplayIndex(win);
  if (display < 0 || SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0 || !(dpi > 0)) return 1;
  return dpi / 96.0f;
}

void configure(float scale) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  if (scale > 0 && scale != 1) {
    ImGui::GetStyle().ScaleAllSizes(scale);
    io.FontGlobalScale = scale;
  }
}

bool setup() {
  static bool failed = false;  // tried once: the run goes on without the bar
  SDL_Window* win = display_window();
  SDL_GLContext ctx = SDL_GL_GetCurrentContext();
  if (failed || !win || !ctx) return false;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  configure(display_scale(win));
  bool const platform = ImGui_ImplSDL2_InitForOpenGL(win, ctx);
  if (!platform || !ImGui_ImplOpenGL3_Init("#version 450")) {
    nds_note("ryx: the options bar cannot start its renderer");
    if (platform) ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    failed = true;
    return false;
  }
  g_ready = g_backends = true;
  return true;
}

void reset_state() {
  g_ready = g_backends = g_close_popups = false;
  g_shown = true;
  g_bar_h = 0;
  g_calibration = g_shortcuts = g_about = g_ra = false;
  explicit_bzero(g_ra_user, sizeof g_ra_user);
  explicit_bzero(g_ra_pass, sizeof g_ra_pass);
}

bool fullscreen_now() {
  SDL_Window* win = display_window();
  return win && (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool any_popup_open() {
  return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// Escape closes menus and popups itself: ImGui 1.86 does so only with
// keyboard navigation on.
void close_popups() {
  ImGuiContext& g = *GImGui;
  if (g.OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
}

void menu_bar(bool fullscreen) {
  if (!g_shown) return;
  float const bar = g_bar_h > 0 ? g_bar_h : ImGui::GetFrameHeight();
  // in fullscreen the bar lies over the picture, shown only when the mouse
  // nears the top or a menu is open
  if (fullscreen && !any_popup_open() &&
      !(ImGui::GetIO().MousePos.y >= 0 && ImGui::GetIO().MousePos.y < 1.5f * bar))
    return;
  if (!ImGui::BeginMainMenuBar()) return;
  ui_menus();
  g_bar_h = ImGui::GetWindowHeight();
  ImGui::EndMainMenuBar();
}

// Installed before main, so that the display finds the hooks when it opens.
bool const g_installed = [] {
  display_set_hooks(DisplayHooks{ui_event, ui_draw});
  return true;
}();

}  // namespace

bool g_ready = false;
bool g_backends = false;
bool g_shown = true;
float g_bar_h = 0;
bool g_close_popups = false;
bool g_calibration = false, g_shortcuts = false, g_about = false, g_ra = false;
char g_ra_user[64] = {};
char g_ra_pass[128] = {};

void ui_frame(bool fullscreen) {
  if (g_close_popups) {
    close_popups();
    g_close_popups = false;
  }
  menu_bar(fullscreen);
  float const px = g_bar_h * ImGui::GetIO().DisplayFramebufferScale.y;
  display_set_top_margin(g_shown && !fullscreen ? static_cast<int>(std::ceil(px)) : 0);
  ui_tool_windows();
  customs_ui_draw();
  ui_ra_window();
  leaderboard_draw();
  ui_toasts();
  dialog_field_draw();
  skin_import_frame();
}

bool ui_event(SDL_Event* event) {
  if (!g_ready) return false;
  if (g_backends) ImGui_ImplSDL2_ProcessEvent(event);
  ImGuiIO const& io = ImGui::GetIO();
  if (event->type == SDL_KEYDOWN && !event->key.repeat) {
    int const code = event->key.keysym.scancode;
    if (ui_capture_key(code)) return true;
    if (code == SDL_SCANCODE_F1) {
      g_shown = !g_shown;
      return true;
    }
    if (!io.WantCaptureKeyboard && leaderboard_key(code)) return true;
    if (code == SDL_SCANCODE_ESCAPE) {
      if (customs_ui_escape()) return true;
      if (any_popup_open()) {
        g_close_popups = true;
        return true;
      }
    }
  }
  switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
      return io.WantCaptureKeyboard;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      return io.WantCaptureMouse;
    default:
      return false;
  }
}

void ui_draw(int w, int h) {
  if (!g_ready && !setup()) return;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ui_frame(fullscreen_now());
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

bool ui_wants_mouse() { return g_ready && ImGui::GetIO().WantCaptureMouse; }

void ui_setup_headless_for_tests(float w, float h) {
  if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
  reset_state();
  ImGui::CreateContext();
  configure(1);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(w, h);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels;
  int tw, th;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
  g_ready = true;
}

void ui_frame_for_tests(bool fullscreen) {
  ImGui::NewFrame();
  ui_frame(fullscreen);
  ImGui::Render();
}

void ui_shutdown_for_tests() {
  if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
  reset_state();
}

}  // namespace ryx
