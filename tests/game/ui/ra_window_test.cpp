// The RetroAchievements window over the achievements module signed in to
// the fake server with its small set loaded, drawn headless.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "../achievements/ra_fixture.h"
#include "game/ui/ryx_ui_internal.h"

namespace {

std::string g_clip;
void keep_clip(void*, char const* text) { g_clip = text; }

class RaWindow : public ra_fixture::Ra {
 protected:
  void SetUp() override {
    Ra::SetUp();
    ryx::ui_setup_headless_for_tests(800, 600);
    ImGui::GetIO().SetClipboardTextFn = keep_clip;
  }
  void TearDown() override {
    ryx::ui_shutdown_for_tests();
    Ra::TearDown();
  }

  // The window's texts in one frame, as ImGui's log has them.
  static std::string window_text() {
    g_clip.clear();
    ImGui::NewFrame();
    ImGui::LogToClipboard();
    ryx::ui_ra_window();
    ImGui::LogFinish();
    ImGui::Render();
    return g_clip;
  }

  // Vertices the window drew in this colour (four a visible glyph).
  static int vertices_of(ImVec4 const& colour) {
    ImGuiWindow* w = ImGui::FindWindowByName("RetroAchievements");
    if (!w) return -1;
    ImU32 const c = ImGui::ColorConvertFloat4ToU32(colour);
    int n = 0;
    for (ImDrawVert const& v : w->DrawList->VtxBuffer) n += v.col == c;
    return n;
  }
};

TEST_F(RaWindow, ListsTheLoadedSetsCoreAchievementsByProgress) {
  sign_in_and_load();
  ryx::g_ra = true;
  window_text();  // a new window measures itself first
  std::string const text = window_text();
  std::vector<std::string> const order = {"Stand-in: 1 of 2 earned (casual)",
                                          "Locked",
                                          "First tap  (5)",
                                          "Tap once",
                                          "Unlocked",
                                          "Old one  (10)",
                                          "Earned before"};
  size_t at = 0;
  for (std::string const& s : order) {
    size_t const found = text.find(s, at);
    EXPECT_NE(found, std::string::npos) << s << " after " << at << " in " << text;
    if (found != std::string::npos) at = found + s.size();
  }
  EXPECT_EQ(text.find("Draft"), std::string::npos) << "an unofficial achievement is listed";
  // the earned one in gold, the locked one grey: "Old one  (10)" and
  // "First tap  (5)" have 10 and 11 glyphs
  EXPECT_EQ(vertices_of(ImVec4(1.0f, 0.85f, 0.35f, 1.0f)), 4 * 10);
  EXPECT_EQ(vertices_of(ImVec4(0.85f, 0.85f, 0.85f, 1.0f)), 4 * 11);

  // achievements switched off: the set is unloaded and no longer listed
  ryx::ra_set_on(false);
  std::string const off = window_text();
  EXPECT_NE(off.find("Achievements"), std::string::npos) << off;
  EXPECT_EQ(off.find("First tap"), std::string::npos) << off;
  EXPECT_EQ(off.find("Locked"), std::string::npos) << off;
}

}  // namespace
