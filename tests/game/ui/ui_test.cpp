// The options bar in a headless ImGui context (no window, no GL): the keys
// it takes, the hit-key capture, Escape and the menus, the mouse, the
// fullscreen reveal, the menus' texts; and its actions as plain functions.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "display/display.h"
#include "game/achievements/ryx_achievements.h"
#include "game/core/ryx_buttons.h"
#include "game/core/ryx_paths.h"
#include "game/core/ryx_settings.h"
#include "game/core/ryx_timing.h"
#include "game/leaderboard/ryx_leaderboard.h"
#include "game/leaderboard/ryx_leaderboard_state.h"
#include "game/skins/ryx_skins.h"
#include "game/ui/ryx_ui.h"
#include "game/ui/ryx_ui_actions.h"
#include "game/ui/ryx_ui_internal.h"
#include "machine/audio.h"
#include "machine/config.h"

namespace fs = std::filesystem;

namespace {

std::string g_clip;
void keep_clip(void*, char const* text) { g_clip = text; }

std::string slurp(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A KM2 run in a windowed configuration (so settings.ini is written) with
// its data folder and program folder in a temporary folder, and the bar set
// up headless at 800 x 600. The leaderboards, which each frame draws, load
// afresh from that data folder and send nowhere.
class Ui : public ::testing::Test {
 protected:
  fs::path root;
  ryx::Game g;
  NdsConfig saved = g_cfg;

  void SetUp() override {
    char tmpl[] = "/tmp/stagehand-ui-XXXXXX";
    root = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    fs::create_directories(root / "exe");
    ryx::set_exe_dir_for_tests((root / "exe").string() + "/");
    std::string const rom = (root / "km2.nds").string();
    std::string header(512, '\0');
    header.replace(12, 4, "KZ2J");
    std::ofstream(rom, std::ios::binary) << header;
    NdsConfig c;
    c.rom = rom;
    c.window = 1;
    testing::internal::CaptureStderr();
    ryx::config(c);
    testing::internal::GetCapturedStderr();
    g_cfg = c;
    fs::create_directories(ryx::data_dir());
    std::ofstream(ryx::data_dir() + "leaderboard.ini") << "url=off\n";
    ryx::lb::reset_for_tests();
    use_game(ryx::game_of(rom));
    ryx::buttons() = {};
    display_change(DisplaySettings{});
    ryx::ui_setup_headless_for_tests(800, 600);
    ImGui::GetIO().SetClipboardTextFn = keep_clip;
    mouse(-1, -1);
  }
  void TearDown() override {
    ryx::ui_shutdown_for_tests();
    ryx::lb::reset_for_tests();
    ryx::ui_capture_start(-1);
    ryx::buttons() = {};
    g_cfg = saved;
    ryx::set_game_for_tests(nullptr);
    ryx::set_exe_dir_for_tests("");
    unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void use_game(ryx::Game const& game) {
    g = game;
    ryx::set_game_for_tests(&g);
  }

  static void mouse(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
  static void frame(bool fullscreen = false) { ryx::ui_frame_for_tests(fullscreen); }

  // The texts drawn in one frame, as ImGui's log has them. ImGui stops
  // logging at the end of the first top-level window: the menu bar, with
  // the open menu inside it.
  static std::string frame_text(void (*draw)(bool) = ryx::ui_frame) {
    g_clip.clear();
    ImGui::NewFrame();
    ImGui::LogToClipboard();
    draw(false);
    ImGui::LogFinish();
    ImGui::Render();
    return g_clip;
  }

  static void click(float x, float y) {
    mouse(x, y);
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
  }

  // BeginMenu's id: the label under the bar's "##menubar" scope
  static ImGuiID menu_id(char const* label) {
    return ImHashStr(label, 0, ImHashStr("##menubar", 0, ImHashStr("##MainMenuBar", 0, 0)));
  }
  static bool menu_open(char const* label) {
    ImGuiContext& c = *GImGui;
    return c.OpenPopupStack.Size > 0 && c.OpenPopupStack[0].PopupId == menu_id(label);
  }

  // Clicks along the bar until the menu of that label opens.
  static bool open_menu(char const* label) {
    frame();
    float const y = ImGui::GetFrameHeight() / 2;
    for (float x = 4; x < 800; x += 6) {
      click(x, y);
      if (menu_open(label)) return true;
      ryx::g_close_popups = true;
      mouse(-1, -1);
      frame();
    }
    return false;
  }

  static bool key(int scancode, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.repeat = repeat;
    return ryx::ui_event(&e);
  }

  static bool motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return ryx::ui_event(&e);
  }

  // Opens the RetroAchievements window and clicks down it until its
  // Username field has the keyboard.
  static bool type_in_username() {
    ryx::g_ra = true;
    frame();
    frame();
    ImGuiWindow* w = ImGui::FindWindowByName("RetroAchievements");
    if (!w) return false;
    ImGuiID const user = ImHashStr("Username", 0, w->ID);
    for (float y = w->Pos.y + 20; y < w->Pos.y + w->Size.y && GImGui->ActiveId != user; y += 3)
      click(w->Pos.x + 40, y);
    return GImGui->ActiveId == user;
  }

  std::string settings() const { return slurp(ryx::data_dir() + "settings.ini"); }
};

TEST_F(Ui, NothingIsConsumedBeforeTheBarIsSetUp) {
  ryx::ui_shutdown_for_tests();
  EXPECT_FALSE(key(SDL_SCANCODE_F1));
  EXPECT_FALSE(motion(10, 5));
  EXPECT_FALSE(ryx::ui_wants_mouse());
}

TEST_F(Ui, F1FlipsTheBar) {
  frame();
  EXPECT_TRUE(ryx::g_shown);
  EXPECT_TRUE(key(SDL_SCANCODE_F1));
  EXPECT_FALSE(ryx::g_shown);
  EXPECT_FALSE(key(SDL_SCANCODE_F1, true));  // a repeat is not a press
  EXPECT_FALSE(ryx::g_shown);
  frame();
  ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
  EXPECT_TRUE(bar == nullptr || !bar->Active);
  EXPECT_TRUE(key(SDL_SCANCODE_F1));
  frame();
  EXPECT_TRUE(ImGui::FindWindowByName("##MainMenuBar")->Active);
}

TEST_F(Ui, CaptureTakesTheNextKeyEvenF1AndSaves) {
  ryx::ui_capture_start(1);
  EXPECT_TRUE(key(SDL_SCANCODE_F1));
  EXPECT_EQ(ryx::buttons().key[1], SDL_SCANCODE_F1);
  EXPECT_TRUE(ryx::g_shown);  // F1 was the key, not the bar's switch
  EXPECT_EQ(ryx::ui_capture_slot(), -1);
  EXPECT_NE(settings().find("\nbutton_key2=F1\n"), std::string::npos) << settings();

  ryx::ui_capture_start(3);
  EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE));  // cancels; the run goes on
  EXPECT_EQ(ryx::buttons().key[3], 0);
  EXPECT_EQ(ryx::ui_capture_slot(), -1);
  EXPECT_FALSE(key(SDL_SCANCODE_ESCAPE));  // no capture, nothing open: the display ends the run

  ryx::ui_capture_start(0);
  EXPECT_TRUE(key(SDL_SCANCODE_TAB));
  EXPECT_EQ(ryx::buttons().key[0], SDL_SCANCODE_TAB);
  ryx::ui_clear_key(0);
  EXPECT_EQ(ryx::buttons().key[0], 0);
  EXPECT_NE(settings().find("\nbutton_key1=\n"), std::string::npos);
}

TEST_F(Ui, EscapeClosesAnOpenMenuBeforeItEndsTheRun) {
  ASSERT_TRUE(open_menu("Game"));
  mouse(-1, -1);
  frame();
  EXPECT_TRUE(menu_open("Game"));
  EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE));
  frame();
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
  EXPECT_FALSE(key(SDL_SCANCODE_ESCAPE));
}

TEST_F(Ui, TheMouseOverTheBarIsTheBars) {
  mouse(30, 5);
  frame();
  frame();
  EXPECT_TRUE(ryx::ui_wants_mouse());
  EXPECT_TRUE(motion(30, 5));
  mouse(400, 400);
  frame();
  frame();
  EXPECT_FALSE(ryx::ui_wants_mouse());
  EXPECT_FALSE(motion(400, 400));
  EXPECT_FALSE(key(SDL_SCANCODE_X));  // the game's key: ImGui is not typing
}

TEST_F(Ui, FullscreenShowsTheBarOnlyNearTheTop) {
  frame();
  mouse(400, 590);
  frame(true);
  ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->Active);
  mouse(400, 1.4f * ImGui::GetFrameHeight());
  frame(true);
  EXPECT_TRUE(bar->Active);
  mouse(400, 590);
  frame(true);
  EXPECT_FALSE(bar->Active);
  frame(false);  // in a window it is always there
  EXPECT_TRUE(bar->Active);
}

TEST_F(Ui, MenusShowTheirItems) {
  std::string bar = frame_text();
  for (char const* menu : {"Game", "Display", "Look", "Input", "Sound & Timing", "Assist", "Effects", "Help"})
    EXPECT_NE(bar.find(menu), std::string::npos) << menu << " in " << bar;

  ASSERT_TRUE(open_menu("Input"));
  ryx::ui_capture_start(1);
  std::string input = frame_text();
  EXPECT_NE(input.find("Key 1: Space"), std::string::npos) << input;
  EXPECT_NE(input.find("Key 2: press a key... (Esc: cancel)"), std::string::npos) << input;
  EXPECT_NE(input.find("Key 3: -"), std::string::npos) << input;
  EXPECT_NE(input.find("none connected"), std::string::npos) << input;
  ryx::ui_capture_start(-1);

  ASSERT_TRUE(open_menu("Effects"));
  std::string fx = frame_text();
  EXPECT_NE(fx.find("Fire behind the squad"), std::string::npos) << fx;
  EXPECT_NE(fx.find("Bursts on perfect groups"), std::string::npos) << fx;

  ASSERT_TRUE(open_menu("Display"));
  std::string display = frame_text();
  EXPECT_NE(display.find("6x  (1536x1152 a screen)  4K"), std::string::npos) << display;
  EXPECT_NE(display.find("Uncapped"), std::string::npos) << display;
}

TEST_F(Ui, AssistMenuOnlyForGamesWithItsVariables) {
  ryx::Game none = g;
  none.approach_var = 0;
  use_game(none);
  std::string bar = frame_text();
  EXPECT_EQ(bar.find("Assist"), std::string::npos) << bar;

  ryx::Game no_drain = ryx::game_of(g_cfg.rom);
  no_drain.life_drain_var = 0;
  use_game(no_drain);
  ASSERT_TRUE(open_menu("Assist"));
  std::string assist = frame_text();
  EXPECT_NE(assist.find("Very generous  (+11 px)"), std::string::npos) << assist;
  EXPECT_EQ(assist.find("No-Fail"), std::string::npos) << assist;
}

// The skins folder beside the program: a folder named with a line break is
// no choice; the HD rings show the sizes whose folders exist, and nothing
// without the normal one.
TEST_F(Ui, LookMenuListsTheSkinsAndRings) {
  fs::path const skins = root / "exe" / "skins";
  for (char const* d : {"Good", "Bad\nunlock_all=1", "_hd-rings-thin"}) fs::create_directories(skins / d);
  ASSERT_TRUE(open_menu("Look"));
  std::string look = frame_text();
  EXPECT_NE(look.find("The game's own"), std::string::npos) << look;
  EXPECT_NE(look.find("Good"), std::string::npos) << look;
  EXPECT_EQ(look.find("Bad"), std::string::npos) << look;
  EXPECT_EQ(look.find("unlock_all"), std::string::npos) << look;
  EXPECT_EQ(look.find("HD approach circles"), std::string::npos) << look;

  fs::create_directories(skins / "_hd-rings");
  look = frame_text();
  EXPECT_NE(look.find("HD approach circles"), std::string::npos) << look;
  EXPECT_NE(look.find("Normal"), std::string::npos) << look;
  EXPECT_NE(look.find("Thin"), std::string::npos) << look;
  EXPECT_EQ(look.find("Thinner"), std::string::npos) << look;

  std::vector<std::string> const listed = ryx::skins_list();
  EXPECT_EQ(listed, std::vector<std::string>{"Good"});
  ryx::skin().name = "Good";
  ryx::settings_save();
  std::string const file = settings();
  EXPECT_NE(file.find("\nskin=Good\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\nunlock_all=0\n"), std::string::npos) << file;
  ryx::skin() = {};
}

TEST_F(Ui, CalibrationWindowWithoutTaps) {
  ryx::timing_reset();
  ryx::g_calibration = true;
  frame();  // a new window measures itself first
  std::string text = frame_text([](bool) { ryx::ui_tool_windows(); });
  EXPECT_NE(text.find("No taps yet."), std::string::npos) << text;
  EXPECT_NE(text.find("Judged: 300 x0   100 x0   50 x0   miss x0"), std::string::npos) << text;
}

// Signing in copies the password out of its field and wipes the field and
// ImGui's own copies of the text (the click that reaches the button first
// passes through the password field, which takes the text into ImGui's
// edit state).
TEST_F(Ui, SignInWipesThePassword) {
  ryx::achievements().on = false;
  ryx::g_ra = true;
  std::strcpy(ryx::g_ra_user, "me");
  std::strcpy(ryx::g_ra_pass, "hunter2");
  frame();
  frame();
  ImGuiWindow* w = ImGui::FindWindowByName("RetroAchievements");
  ASSERT_NE(w, nullptr);
  bool field_active = false;
  for (float y = w->Pos.y + 20; y < w->Pos.y + w->Size.y && ryx::g_ra_pass[0]; y += 3) {
    click(w->Pos.x + 40, y);
    field_active = field_active || GImGui->InputTextState.ID != 0;
  }
  EXPECT_TRUE(field_active);
  EXPECT_EQ(ryx::g_ra_pass[0], 0) << "the Sign in button was not reached";
  EXPECT_EQ(std::string(ryx::g_ra_pass, sizeof ryx::g_ra_pass), std::string(sizeof ryx::g_ra_pass, '\0'));
  EXPECT_STREQ(ryx::g_ra_user, "me");
  EXPECT_TRUE(ryx::achievements().on);  // switched on first
  ImGuiInputTextState const& st = GImGui->InputTextState;
  auto holds = [](char const* data, int size) {
    return size > 0 && std::string(data, static_cast<size_t>(size)).find("hunter2") != std::string::npos;
  };
  EXPECT_FALSE(holds(st.TextA.Data, st.TextA.Size));
  EXPECT_FALSE(holds(st.InitialTextA.Data, st.InitialTextA.Size));
  std::string wide;
  for (int i = 0; i < st.TextW.Size; ++i) wide += static_cast<char>(st.TextW[i]);
  EXPECT_EQ(wide.find("hunter2"), std::string::npos);
  ryx::achievements() = {};
}

// While a text field has the keyboard, its keys stay with it, Escape
// included: typing never ends the run.
TEST_F(Ui, TypingKeepsTheKeys) {
  ASSERT_TRUE(type_in_username());
  EXPECT_TRUE(ImGui::GetIO().WantCaptureKeyboard);
  EXPECT_TRUE(key(SDL_SCANCODE_X));
  EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE));
  EXPECT_TRUE(key(SDL_SCANCODE_F1));  // the bar's own key still works
  EXPECT_FALSE(ryx::g_shown);
}

// Tab, when the keyboard is the game's, shows or hides the board in songs
// and saves the choice; not when a hit key is Tab (Button mode keeps it),
// not as a repeat, not while a text field types.
TEST_F(Ui, TabFlipsTheLeaderboard) {
  frame();
  std::string const ini = ryx::data_dir() + "leaderboard.ini";
  ASSERT_TRUE(*ryx::leaderboard_shown());
  EXPECT_TRUE(key(SDL_SCANCODE_TAB));
  EXPECT_FALSE(*ryx::leaderboard_shown());
  EXPECT_NE(slurp(ini).find("\nshown=0\n"), std::string::npos) << slurp(ini);
  EXPECT_NE(slurp(ini).find("\nurl=off\n"), std::string::npos) << slurp(ini);
  EXPECT_FALSE(key(SDL_SCANCODE_TAB, true));
  EXPECT_FALSE(*ryx::leaderboard_shown());
  EXPECT_TRUE(key(SDL_SCANCODE_TAB));
  EXPECT_TRUE(*ryx::leaderboard_shown());
  EXPECT_NE(slurp(ini).find("\nshown=1\n"), std::string::npos) << slurp(ini);
  EXPECT_FALSE(key(SDL_SCANCODE_Q));  // other keys stay the game's

  ryx::buttons().key[2] = SDL_SCANCODE_TAB;
  EXPECT_FALSE(key(SDL_SCANCODE_TAB));
  EXPECT_TRUE(*ryx::leaderboard_shown());
  ryx::buttons().key[2] = 0;

  ASSERT_TRUE(type_in_username());
  EXPECT_TRUE(key(SDL_SCANCODE_TAB));  // the field's
  EXPECT_TRUE(*ryx::leaderboard_shown());
}

// The options bar's rules, as its items apply them.
TEST_F(Ui, FormatsAndRules) {
  char buf[64];
  std::snprintf(buf, sizeof buf, ryx::ui_offset_format(2).c_str(), 2);
  EXPECT_STREQ(buf, "+2 frames (+33 ms)");
  std::snprintf(buf, sizeof buf, ryx::ui_offset_format(-8).c_str(), -8);
  EXPECT_STREQ(buf, "-8 frames (-134 ms)");
  std::snprintf(buf, sizeof buf, ryx::ui_latency_format(2.5).c_str(), 2.5);
  EXPECT_STREQ(buf, "2.5 frames (42 ms)");

  ryx::ui_set_latency(2.74);
  EXPECT_DOUBLE_EQ(audio_latency(), 2.5);
  ryx::ui_set_latency(2.76);
  EXPECT_DOUBLE_EQ(audio_latency(), 3.0);

  struct Case {
    double mean;
    int taps, current, offset;
    bool can_apply;
  };
  Case const cases[] = {
      {-2.6, 20, 0, -3, true},                            // rounds to the nearest frame
      {-2.6, 19, 0, -3, false},                           // too few taps
      {-2.6, 40, -3, -3, false},                          // already in force
      {2.4, 20, 0, 2, true},     {12.0, 30, 0, 8, true},  // clamped
  };
  for (Case const& c : cases) {
    ryx::TimingStats st;
    st.taps = c.taps;
    st.mean = c.mean;
    ryx::Suggestion s = ryx::ui_suggestion(st, c.current);
    EXPECT_EQ(s.offset, c.offset) << c.mean;
    EXPECT_EQ(s.can_apply, c.can_apply) << c.mean << " " << c.taps;
    EXPECT_EQ(s.enough, c.taps >= 20);
  }

  ryx::set_offset(0);
  ryx::TimingStats st;
  st.taps = 19;
  st.mean = -2.6;
  ryx::ui_apply_suggestion(st);
  EXPECT_EQ(ryx::offset(), 0);
  st.taps = 20;
  ryx::ui_apply_suggestion(st);
  EXPECT_EQ(ryx::offset(), -3);
  EXPECT_NE(settings().find("\noffset=-3\n"), std::string::npos);
  ryx::set_offset(0);

  ryx::ui_set_fps(-1);
  EXPECT_EQ(display_settings().fps, -1);
  EXPECT_NE(settings().find("\nfps=-1\n"), std::string::npos) << settings();
  ryx::ui_set_volume(40);
  EXPECT_FLOAT_EQ(audio_volume(), 0.4f);
  EXPECT_NE(settings().find("\nvolume=40\n"), std::string::npos);
  ryx::ui_flip_unlock_all();
  EXPECT_NE(settings().find("\nunlock_all=1\n"), std::string::npos);
  ryx::ui_flip_unlock_all();
  audio_set_volume(1.0f);
  audio_set_latency(3.0);
}

// "Open the save folder" hands the system's opener a file:// URL of the
// output folder, every byte outside the unreserved ones percent-encoded.
TEST_F(Ui, SaveFolderOpensAsAFileUrl) {
  fs::path const folder = root / "my data #1" / "\xc3\xbc";
  fs::create_directories(folder);
  g_cfg.out = folder.string();
  std::string const log = (root / "opened.txt").string();
  std::string const path = std::string(STAGEHAND_SOURCE_DIR) + "/tests/fakes/xdg-open:" + getenv("PATH");
  std::string const old_path = getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  setenv("FAKE_XDG_LOG", log.c_str(), 1);
  ryx::ui_open_save_folder();
  for (int i = 0; i < 100 && slurp(log).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  setenv("PATH", old_path.c_str(), 1);
  unsetenv("FAKE_XDG_LOG");
  EXPECT_EQ(slurp(log), "file://" + root.string() + "/my%20data%20%231/%C3%BC\n");
}

}  // namespace
