// The options bar's windows: Timing calibration, Shortcuts, About and
// RetroAchievements, and the achievement toasts.
#include <imgui.h>
#include <imgui_internal.h>
#include <string.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>

#include "game/achievements/ryx_achievements.h"
#include "game/achievements/ryx_ra_client.h"
#include "game/core/games.h"
#include "game/core/ryx_timing.h"
#include "ryx_ui_actions.h"
#include "ryx_ui_internal.h"

namespace ryx {
namespace {

constexpr char kVersion[] = "1.3.5";
constexpr char kBuildSuffix[] = "";
ImVec4 const kGold(1.0f, 0.85f, 0.35f, 1.0f);
ImVec4 const kGrey(0.85f, 0.85f, 0.85f, 1.0f);
ImVec4 const kOrange(1.0f, 0.75f, 0.3f, 1.0f);

void calibration_window() {
  if (!g_calibration) return;
  float const em = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(26 * em, 0), ImGuiCond_FirstUseEver);
  // Begin is given the flag so that the window's close button can clear it. Unlike BeginMenu, it
  // needs its End even when it returns false for a collapsed window, so End stands outside the if
  // in these windows.
  if (ImGui::Begin("Timing calibration", &g_calibration)) {
    // One snapshot feeds the plot, the averages and the suggestion, so they agree within a frame.
    TimingStats const st = timing_stats();
    ImGui::TextWrapped(
        "Play a song and hit as you normally do. Each tap the game judges is counted by how many frames "
        "after "
        "its note you hit it, before the offset.");
    // One bin for each whole frame from -8 to +8, with bin 8 on the note itself.
    float bins[17];
    // Starting at 1 keeps the plot's range above zero while no taps are counted.
    float top = 1;
    for (int i = 0; i < 17; ++i) {
      bins[i] = static_cast<float>(st.hist[i]);
      top = std::max(top, bins[i]);
    }
    ImGui::PlotHistogram("##taps", bins, 17, 0, "-8                 early | late                 +8", 0.0f,
                         top, ImVec2(ImGui::GetContentRegionAvail().x, 6 * em));
    if (st.taps > 0) {
      // The sign and the word agree: a mean of +1.5 frames reads "+25 ms" and "late", and zero
      // counts as late.
      ImGui::Text("%d taps: on average %+.2f frames (%+.0f ms) %s, spread %.2f frames", st.taps, st.mean,
                  st.mean * kFrameMs, st.mean >= 0 ? "late" : "early", st.spread);
      int const now = offset();
      Suggestion const s = ui_suggestion(st, now);
      ImGui::Text("Offset now %+d; suggested %+d", now, s.offset);
      ImGui::SameLine();
      // The greyed button mirrors can_apply, which ui_apply_suggestion works out again before it
      // changes anything.
      ImGui::BeginDisabled(!s.can_apply);
      if (ImGui::Button("Apply")) ui_apply_suggestion(st);
      ImGui::EndDisabled();
      if (!s.enough) ImGui::TextDisabled("(at least 20 taps before suggesting)");
    } else {
      ImGui::TextUnformatted("No taps yet.");
    }
    ImGui::Text("Judged: 300 x%u   100 x%u   50 x%u   miss x%u", st.judged[0], st.judged[1], st.judged[2],
                st.judged[3]);
    if (ImGui::Button("Reset")) timing_reset();
  }
  ImGui::End();
}

void shortcuts_window() {
  if (!g_shortcuts) return;
  if (ImGui::Begin("Shortcuts", &g_shortcuts, ImGuiWindowFlags_AlwaysAutoResize)) {
    for (char const* line :
         {"F1   the options bar", "F9   the next screen layout", "F11  fullscreen (or Alt+Enter)",
          "F12  a screenshot into the run's folder", "Esc  quit"})
      ImGui::TextUnformatted(line);
  }
  ImGui::End();
}

void about_window() {
  if (!g_about) return;
  if (ImGui::Begin("About", &g_about, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Text("%s, recompiled to native code (ryx-native %s%s)", game().title, kVersion, kBuildSuffix);
    ImGui::TextUnformatted("on zembla, a static recompiler and runtime for the Nintendo DS.");
    ImGui::TextDisabled("The game's code and data come from your own cartridge dump.");
    ImGui::TextDisabled("Dear ImGui %s", ImGui::GetVersion());
  }
  ImGui::End();
}

// The password's bytes also sit in ImGui's edit state (its text, the text
// it started from, the undo record) while the field is or was last active.
void wipe_edit_state(ImGuiID field) {
  ImGuiInputTextState& st = GImGui->InputTextState;
  // ImGui has a single edit state for all text fields. If another field used it last, its contents
  // are not the password and stay untouched.
  if (st.ID != field) return;
  // Sizes are those of the whole buffers, not of the current text, so the remains of a longer
  // entry go too. TextW counts characters, hence the factor for bytes. explicit_bzero is used
  // because a compiler may drop a plain memset whose result is never read.
  if (st.TextW.Size) explicit_bzero(st.TextW.Data, static_cast<size_t>(st.TextW.Size) * sizeof(ImWchar));
  if (st.TextA.Size) explicit_bzero(st.TextA.Data, static_cast<size_t>(st.TextA.Size));
  if (st.InitialTextA.Size) explicit_bzero(st.InitialTextA.Data, static_cast<size_t>(st.InitialTextA.Size));
  explicit_bzero(&st.Stb.undostate, sizeof st.Stb.undostate);
  st.CurLenW = st.CurLenA = 0;
  // Ends the editing of the field, so that ImGui goes back to the emptied g_ra_pass for its text.
  if (GImGui->ActiveId == field) ImGui::ClearActiveID();
}

// The password moves into a local string, and both the form's buffer and ImGui's copies are wiped
// before the login starts. The field's ID is needed to find those copies.
void sign_in(ImGuiID field) {
  if (!achievements().on) ra_set_on(true);
  std::string password(g_ra_pass);
  explicit_bzero(g_ra_pass, sizeof g_ra_pass);
  wipe_edit_state(field);
  ra_login(g_ra_user, password);
  // ra_login wipes it; a copy left by a login that did not is wiped here
  if (!password.empty()) explicit_bzero(password.data(), password.size());
  password.clear();
}

void achievement_list() {
  RaClient* client = ra_client();
  // Nothing is listed without a client, with achievements off, or before the client has a game's
  // data.
  if (!client || !achievements().on || !rac_game_info(client)) return;
  for (RaAchievementBucket const& bucket : rac_achievement_list(client)) {
    ImGui::Separator();
    ImGui::TextDisabled("%s", bucket.label.c_str());
    for (RaAchievement const& a : bucket.achievements) {
      bool const unlocked = a.state == RaAchievementState::kUnlocked;
      ImGui::TextColored(unlocked ? kGold : kGrey, "%s  (%u)", a.title.c_str(), a.points);
      ImGui::Indent();
      ImGui::TextWrapped("%s", a.description.c_str());
      ImGui::Unindent();
    }
  }
}

void sign_in_form() {
  float const em = ImGui::GetFontSize();
  // The saved name is filled in once per run. Until one is found the check repeats each frame;
  // after that, a name the player deletes stays deleted.
  static bool prefilled = false;
  if (!prefilled && g_ra_user[0] == '\0') {
    std::string const& user = achievements().user;
    if (!user.empty()) {
      // At most 63 bytes go into the 64-byte buffer. The terminator is added by hand, since
      // std::string::copy writes none.
      size_t n = std::min(user.size(), sizeof g_ra_user - 1);
      user.copy(g_ra_user, n);
      g_ra_user[n] = '\0';
      prefilled = true;
    }
  }
  ImGui::SetNextItemWidth(14 * em);
  ImGui::InputText("Username", g_ra_user, sizeof g_ra_user);
  ImGui::SetNextItemWidth(14 * em);
  // With EnterReturnsTrue the call reports only the Enter key and not each edit, so typing does
  // not sign in early.
  bool enter = ImGui::InputText("Password", g_ra_pass, sizeof g_ra_pass,
                                ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
  // Has to be read before the button is drawn, because GetItemID gives the ID of the last item.
  ImGuiID const field = ImGui::GetItemID();
  bool const click = ImGui::Button("Sign in");
  if ((enter || click) && g_ra_user[0] && g_ra_pass[0]) sign_in(field);
  ImGui::TextDisabled("Your account at retroachievements.org; only its sign-in token is kept,");
  ImGui::TextDisabled("shared by the three games; never the password.");
}

}  // namespace

void ui_tool_windows() {
  calibration_window();
  shortcuts_window();
  about_window();
}

void ui_ra_window() {
  if (!g_ra) return;
  float const em = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(30 * em, 26 * em), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("RetroAchievements", &g_ra)) {
    ImGui::TextWrapped("%s", ra_status().c_str());
    // Read once, so the paused line and the branch below agree throughout the frame.
    bool const signed_in = ra_signed_in();
    char const* paused = ra_paused_by();
    if (paused && signed_in && achievements().on) ImGui::TextColored(kOrange, "Paused: %s.", paused);
    ImGui::TextDisabled("Casual mode. The mouse and Button mode both count. Achievements pause in Customs,");
    ImGui::TextDisabled("with an assist (approach, hit circle, No-Fail), autoplay or a replay.");
    ImGui::Separator();
    if (signed_in) {
      // The checkbox flips this copy, and ra_set_on makes the real change.
      bool on = achievements().on;
      if (ImGui::Checkbox("Achievements", &on)) ra_set_on(on);
      ImGui::SameLine();
      if (ImGui::Button("Sign out")) ra_logout();
      achievement_list();
    } else {
      sign_in_form();
    }
  }
  ImGui::End();
}

void ui_toasts() {
  std::vector<RaToast> const toasts = ra_toasts();
  if (toasts.empty()) return;
  ImGuiViewport const* vp = ImGui::GetMainViewport();
  float const em = ImGui::GetFontSize();
  // The stack starts one font size in from the bottom right corner and grows upwards, with the
  // last toast in the list at the bottom.
  float y = vp->Pos.y + vp->Size.y - em;
  float const x = vp->Pos.x + vp->Size.x - em;
  ImGuiWindowFlags const flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  // The test comes before the decrement, so three toasts give 2, 1, 0 and the unsigned index is
  // never used after wrapping.
  for (size_t i = toasts.size(); i-- > 0;) {
    RaToast const& t = toasts[i];
    // The pivot of (1, 1) puts the window's bottom right corner at this point, so its height need
    // not be known beforehand.
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.85f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(26 * em, FLT_MAX));
    char name[32];
    // The index gives each toast a window of its own; with the same name they would all be added
    // to one.
    std::snprintf(name, sizeof name, "##ra_toast%zu", i);
    float h = 0;
    if (ImGui::Begin(name, nullptr, flags)) {
      ImGui::TextColored(kGold, "%s", t.title.c_str());
      if (!t.body.empty()) {
        ImGui::PushTextWrapPos(25 * em);
        ImGui::TextUnformatted(t.body.c_str());
        ImGui::PopTextWrapPos();
      }
      h = ImGui::GetWindowHeight();
    }
    ImGui::End();
    // The next toast sits above this one: from y 700, a height of 40 and a spacing of 4 lead to
    // 656.
    y -= h + ImGui::GetStyle().ItemSpacing.y;
  }
}

}  // namespace ryx
