// The in-song board beside the DS screens, the Tab notice and the
// "Leaderboards" settings window, drawn inside the options bar's ImGui frame.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "display/display.h"
#include "game/core/games.h"
#include "machine/log.h"
#include "ryx_leaderboard.h"
#include "ryx_leaderboard_state.h"

namespace ryx::lb {

namespace {

ImU32 rgba(float r, float g, float b, float a) { return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, a)); }

// The 0 is the wrap width, meaning no wrapping: text longer than the clip rectangle (left, top,
// right, bottom) is cut at its edge.
void text_clipped(ImDrawList* dl, float size, ImVec2 at, ImU32 colour, std::string const& text, ImVec4 clip) {
  dl->AddText(ImGui::GetFont(), size, at, colour, text.c_str(), text.c_str() + text.size(), 0, &clip);
}

// Measured at the same size it is drawn at, without wrapping, then moved left by half its width.
void text_centred(ImDrawList* dl, float size, float centre_x, float y, ImU32 colour, char const* text) {
  ImVec2 sz = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, text);
  dl->AddText(ImGui::GetFont(), size, ImVec2(centre_x - sz.x / 2, y), colour, text);
}

// The left edge of the leftmost DS screen shown, in ImGui coordinates; -1
// without one.
float screens_left() {
  float left = -1;
  // Screen rectangles are divided by this to reach ImGui's units: an edge at 400 with scale 2 lies
  // at 200. A scale of 0 is replaced by 1 to avoid dividing by it.
  float const scale =
      ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1;
  for (int s = 0; s < 2; ++s) {
    float x, y, w, h;
    // Screens without a rectangle or with no width are skipped; if that leaves none, the result
    // stays -1 and board_box uses the whole view.
    if (!display_screen_rect(s, &x, &y, &w, &h) || !(w > 0)) continue;
    x /= scale;
    if (left < 0 || x < left) left = x;
  }
  return left;
}

// The text being edited in the settings window, kept between frames because InputText works in
// place. It reaches cfg only through apply_settings.
char g_name_buf[32];
char g_url_buf[256];

void copy_to(char* buf, std::size_t size, std::string const& text) {
  // Text longer than the buffer is cut, and the result is always terminated.
  std::snprintf(buf, size, "%s", text.c_str());
}

}  // namespace

// Merges the server's entries, the player's best and the live score into one list, highest first.
// A null board leaves just the player's own lines.
std::vector<Row> board_rows(Board const* board, std::string const& name, i64 local_best, i64 live_score) {
  std::vector<Row> rows;
  bool any_me = false;
  if (board)
    for (BoardEntry const& e : board->entries) {
      bool const me = e.name == name;
      any_me = any_me || me;
      rows.push_back(Row{e.rank, e.name, e.score, false, me});
    }
  i64 const best = std::max(local_best, board ? board->you_score : 0);
  // The extra line for the player's best is added only when no entry carries the player's name and
  // there is a score of at least 1.
  if (!any_me && best >= 1) rows.push_back(Row{0, name + " (best)", best, false, true});
  // Stable, so entries with equal scores keep the order the server gave them.
  std::stable_sort(rows.begin(), rows.end(), [](Row const& a, Row const& b) { return a.score > b.score; });
  // Looks for the first strictly lower score, so the live row goes below its equals: with 900,
  // 500, 300 and a live 500 it lands at index 2 and is ranked 3. When nothing is lower it goes
  // last.
  auto at = std::find_if(rows.begin(), rows.end(), [&](Row const& r) { return r.score < live_score; });
  rows.insert(at, Row{0, name, live_score, true, true});
  // Replaces the server's ranks, and the placeholder 0 of the inserted rows, with the position in
  // this list.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].rank = static_cast<i32>(i + 1);
  return rows;
}

std::vector<std::size_t> shown_rows(std::vector<Row> const& rows) {
  std::size_t live = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].live) live = i;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < rows.size() && i < 3; ++i) out.push_back(i);
  // Starting at 3 or later avoids repeating the first three, and the test on live keeps the
  // unsigned subtraction from wrapping. Live index 10 of 20 rows gives 0, 1, 2, 8, 9, 10, 11, 12;
  // live index 1 gives 0 to 7. Near the end of the list fewer than eight come out.
  for (std::size_t i = std::max<std::size_t>(3, live >= 2 ? live - 2 : 0); i < rows.size() && out.size() < 8;
       ++i)
    out.push_back(i);
  return out;
}

// Everything scales with the font size fs. With fs 16 and 300 units free, the width is held to
// 240, the box counts as wide and sits 30 from the left. With 100 free, the width stays at its
// minimum of 176 and the box runs over the screen, which is why draw_board makes it more
// transparent when wide is false.
BoardBox board_box(float fs, float view_x, float view_y, float view_w, float view_h, float right, int rows) {
  BoardBox b;
  float const edge = right >= 0 ? right : view_x + view_w;
  float const avail = edge - view_x;
  b.width = std::clamp(avail - 1.2f * fs, 11 * fs, 15 * fs);
  b.wide = avail >= 12 * fs;
  // 2.3 per row must match the step in draw_board; the remaining 2.6 is the header's 1.8 and room
  // for the status line.
  b.height = static_cast<float>(rows) * 2.3f * fs + 2.6f * fs;
  float const top = (view_h - b.height) / 2;
  b.x = view_x + (b.wide ? (avail - b.width) / 2 : 0.4f * fs);
  // A box too tall to be centred starts one font size below the top.
  b.y = view_y + (top > fs ? top : fs);
  return b;
}

std::string board_status(bool offline, std::string const& refused, Board const* board) {
  if (offline) return "offline: your own bests";
  // A refusal is reported even when the board itself has loaded, since the player has to act on
  // it.
  if (!refused.empty()) return "your scores are not being taken:\nsee Game > Leaderboard settings";
  // A board without an answer shows its error, or "loading..." while it has none.
  if (!board || !board->answered) return board && !board->error.empty() ? board->error : "loading...";
  return {};
}

void draw_board(int stage, int difficulty, bool button, i64 live_score) {
  std::string const k = key(stage, difficulty, button);
  // Called on every draw, but it starts a download only while the board is not marked as
  // requested. It takes g_mu itself, so it comes before the lock below.
  fetch(k);
  Board board;
  bool have = false;
  std::string refused, name;
  bool offline = false;
  {
    std::lock_guard lock(g_mu);
    auto it = g_boards.find(k);
    if (it != g_boards.end()) {
      // The whole board is copied, so the drawing below runs without the lock while a download may
      // replace the original.
      board = it->second;
      have = true;
    }
    refused = g_refused;
    name = cfg.name;
    offline = cfg.url.empty();
  }
  auto best = g_local.find(k);
  std::vector<Row> const rows =
      board_rows(have ? &board : nullptr, name, best == g_local.end() ? 0 : best->second, live_score);
  std::vector<std::size_t> const shown = shown_rows(rows);
  std::string const status = board_status(offline, refused, have ? &board : nullptr);

  float const fs = ImGui::GetFontSize();
  ImGuiViewport const* vp = ImGui::GetMainViewport();
  BoardBox const box = board_box(fs, vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y, screens_left(),
                                 static_cast<int>(shown.size()));
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  // Dimmed when the box does not fit beside the screens and may cover part of them.
  float const a = box.wide ? 1.0f : 0.6f;
  ImVec4 const base = button ? ImVec4(0.22f, 0.48f, 0.95f, 1) : ImVec4(0.92f, 0.22f, 0.25f, 1);
  float const x = box.x, y = box.y, w = box.width;

  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 1.6f * fs), rgba(base.x, base.y, base.z, 0.9f * a),
                    0.3f * fs, ImDrawFlags_RoundCornersTop);
  Game const& g = game();
  // The mask keeps the index within 0 to 3, as in the board's key. The name may be null, which the
  // header below replaces with an empty string.
  char const* diff_name = g.difficulty_names[difficulty & 3];
  std::string header = std::string(button ? "BUTTON" : "TOUCH") + "  " + song_title(stage) + "  " +
                       (diff_name ? diff_name : "");
  text_clipped(dl, fs, ImVec2(x + 0.5f * fs, y + 0.3f * fs), rgba(1, 1, 1, a), header,
               ImVec4(x, y, x + w, y + 1.6f * fs));

  float ry = y + 1.8f * fs;
  for (std::size_t i : shown) {
    Row const& r = rows[i];
    // The live row begins further left than the others, so it stands out from the column.
    float const rx = r.live ? x : x + 0.3f * fs;
    ImU32 fill, ink;
    if (r.live) {
      fill = rgba(0.95f, 0.75f, 0.2f, 0.95f * a);
      ink = rgba(0.1f, 0.08f, 0.05f, a);
    } else {
      fill = rgba(base.x * 0.45f, base.y * 0.45f, base.z * 0.45f, 0.8f * a);
      ink = rgba(1, 1, 1, a);
    }
    dl->AddRectFilled(ImVec2(rx, ry), ImVec2(x + w, ry + 2.05f * fs), fill, 0.25f * fs);
    // The live row is already marked by its gold fill; the outline is for the player's other
    // lines.
    if (r.me && !r.live)
      dl->AddRect(ImVec2(rx, ry), ImVec2(x + w, ry + 2.05f * fs), rgba(1.0f, 0.85f, 0.4f, a), 0.25f * fs, 0,
                  1);
    // Ends a little short of the row's right edge, so long names are cut inside the box.
    ImVec4 const clip(x, ry, x + w - 0.3f * fs, ry + 2.3f * fs);
    char number[24];
    std::snprintf(number, sizeof number, "#%d", r.rank);
    text_clipped(dl, fs, ImVec2(rx + 0.4f * fs, ry + 0.45f * fs), ink, number, clip);
    text_clipped(dl, 1.15f * fs, ImVec2(rx + 2.6f * fs, ry + 0.1f * fs), ink, r.name, clip);
    char score[24];
    // The cast makes the argument match %lld whatever type i64 is; the longest value, 20
    // characters with its sign, fits the buffer.
    std::snprintf(score, sizeof score, "%lld", static_cast<long long>(r.score));
    text_clipped(dl, fs, ImVec2(rx + 2.6f * fs, ry + fs), ink, score, clip);
    ry += 2.3f * fs;
  }
  if (!status.empty())
    dl->AddText(ImGui::GetFont(), fs, ImVec2(x + 0.4f * fs, ry + 0.1f * fs),
                rgba(0.8f, 0.8f, 0.85f, 0.9f * a), status.c_str());
}

void draw_notice(u64 until_ms) {
  (void)until_ms;
  float const fs = ImGui::GetFontSize();
  ImGuiViewport const* vp = ImGui::GetMainViewport();
  // The box is placed from the view's bottom right corner, one font size in and four up, and
  // measures 12 by 3.4 font sizes.
  float const right = vp->Pos.x + vp->Size.x - fs;
  float const bottom = vp->Pos.y + vp->Size.y - 4 * fs;
  float const left = right - 12 * fs, top = bottom - 3.4f * fs;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), IM_COL32(15, 15, 22, 220), 0.5f * fs);
  float const centre = (left + right) / 2;
  text_centred(dl, fs, centre, top + 0.4f * fs, IM_COL32(230, 230, 240, 255), "IN-GAME LEADERBOARD");
  text_centred(dl, 1.3f * fs, centre, top + 1.4f * fs, IM_COL32(255, 255, 255, 255),
               cfg.shown ? "shown" : "hidden");
  dl->AddText(ImGui::GetFont(), fs, ImVec2(right - 2.3f * fs, bottom - 1.2f * fs),
              IM_COL32(150, 150, 160, 255), "Tab");
}

// The order matters: the new values are stored and saved under one lock, and only after its
// release does send_unsent run, as it locks g_mu itself. A sender already running picks up the new
// values on its next pass.
void apply_settings(std::string const& name, std::string const& url) {
  std::string u = url;
  while (!u.empty() && u.back() == '/') u.pop_back();
  {
    std::lock_guard lock(g_mu);
    cfg.name = name;
    cfg.url = u;
    save_identity();
    save_cfg();
    // The refusal belonged to the old name or server; the next post sets it again if it still
    // holds.
    g_refused.clear();
    // Dropping the boards also drops their requested flags, so the next draw_board downloads from
    // the new server.
    g_boards.clear();
  }
  // An empty address is the offline setting and is not logged as a mistake.
  if (!u.empty() && !url_usable(u))
    nds_note("ryx leaderboard: the server address is not http or https: nothing is sent");
  send_unsent();
}

void draw_settings(bool* open) {
  float const fs = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(30 * fs, 0), ImGuiCond_Appearing);
  // ImGui needs End after every Begin, even when Begin returns false because the contents are not
  // visible.
  if (!ImGui::Begin("Leaderboards", open, ImGuiWindowFlags_NoCollapse)) {
    ImGui::End();
    return;
  }
  std::string refused;
  bool on_default = false;
  {
    std::lock_guard lock(g_mu);
    // Filled only on the frame the window appears; doing it every frame would overwrite what the
    // player is typing.
    if (ImGui::IsWindowAppearing()) {
      copy_to(g_name_buf, sizeof g_name_buf, cfg.name);
      copy_to(g_url_buf, sizeof g_url_buf, cfg.url);
    }
    refused = g_refused;
    // Compares the address in force, not the text in the field, so the button below stays until
    // the default has been saved.
    on_default = cfg.url == default_url();
  }
  ImGui::TextWrapped(
      "Your clears of the story's songs, as the game was made (no Customs, autoplay, replays or assists), on "
      "two "
      "boards each: touch (red) and Button mode (blue). Tab shows or hides the board in a song.");
  bool shown = cfg.shown;
  if (ImGui::Checkbox("Show the board in songs (Tab)", &shown)) {
    std::lock_guard lock(g_mu);  // the sender may write leaderboard.ini too
    cfg.shown = shown;
    save_cfg();
  }
  ImGui::InputText("Name", g_name_buf, sizeof g_name_buf);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", "The same in all three games: 2 to 20 letters, digits, spaces, _ . or -");
  if (!refused.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.75f, 0.3f, 1.0f));
    std::string line =
        "Your scores are not being taken: " + refused + ". They are kept here and sent once they can be.";
    // Passed through "%s" because the line contains the player's name, in which a percent sign
    // would otherwise be read as a format.
    ImGui::TextWrapped("%s", line.c_str());
    ImGui::PopStyleColor();
  }
  ImGui::InputText("Server", g_url_buf, sizeof g_url_buf);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Empty: offline, the board shows your own bests.");
  bool save = ImGui::Button("Save");
  if (!on_default) {
    ImGui::SameLine();
    if (ImGui::Button("Back to the online boards")) {
      // Goes through the same field and the same save as the Save button, so a name typed but not
      // yet saved is stored too.
      copy_to(g_url_buf, sizeof g_url_buf, default_url());
      save = true;
    }
  }
  // Reached with g_mu released, which apply_settings needs.
  if (save) apply_settings(g_name_buf, g_url_buf);
  ImGui::End();
}

}  // namespace ryx::lb
