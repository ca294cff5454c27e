// The in-song board: its rows around the live score, the rows shown, its
// place and status line, drawn in a headless ImGui frame; the settings
// window's Save; the song titles.
#include <imgui.h>
#include <imgui_internal.h>

#include "lb_fixture.h"
#ifdef STAGEHAND_STANDIN_FACTS
#include "standin_facts.h"
#endif

using namespace lb_fixture;

namespace {

lb::Board board_of_scores(std::vector<i64> const& scores, std::string const& me = "") {
  lb::Board b;
  b.answered = b.requested = true;
  for (std::size_t i = 0; i < scores.size(); ++i)
    b.entries.push_back(
        {i == 0 && !me.empty() ? me : "P" + std::to_string(i), scores[i], static_cast<i32>(i + 1)});
  return b;
}

std::string ranks(std::vector<lb::Row> const& rows, std::vector<std::size_t> const& shown) {
  std::string out;
  for (std::size_t i : shown)
    out += (out.empty() ? "" : " ") + std::to_string(rows[i].rank) + (rows[i].live ? "*" : "");
  return out;
}

// A headless ImGui context (no renderer): the board draws into its lists.
struct Ui {
  explicit Ui(float w = 1280, float h = 720) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(w, h);
    io.DeltaTime = 1.0f / 60;
    unsigned char* px;
    int tw, th;
    io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
  }
  ~Ui() { ImGui::DestroyContext(); }
  // One frame of leaderboard_draw; returns the foreground list's vertices.
  std::vector<ImDrawVert> frame() {
    ImGui::NewFrame();
    ryx::leaderboard_draw();
    ImGui::Render();
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    return std::vector<ImDrawVert>(fg->VtxBuffer.begin(), fg->VtxBuffer.end());
  }
};

// The top of the vertices of one colour, or -1 without any.
float top_of(std::vector<ImDrawVert> const& v, ImU32 colour) {
  float top = -1;
  for (ImDrawVert const& d : v)
    if (d.col == colour && (top < 0 || d.pos.y < top)) top = d.pos.y;
  return top;
}

}  // namespace

TEST(LeaderboardRows, LiveRowMeRowAndRanks) {
  // the live row goes after every row with at least its score
  lb::Board b = board_of_scores({900, 500, 500, 100});
  auto rows = lb::board_rows(&b, "Me", 0, 500);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[3].live);
  EXPECT_EQ(rows[3].name, "Me");
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].rank, static_cast<i32>(i + 1));

  // no me row on the board: the better of the local best and the server's
  rows = lb::board_rows(&b, "Me", 300, 0);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[3].name, "Me (best)");
  EXPECT_TRUE(rows[3].me && !rows[3].live);
  b.you_score = 700;
  rows = lb::board_rows(&b, "Me", 300, 0);
  EXPECT_EQ(rows[1].name, "Me (best)");
  EXPECT_EQ(rows[1].score, 700);

  // the player's own entry: no best row
  lb::Board mine = board_of_scores({400, 800}, "Me");
  rows = lb::board_rows(&mine, "Me", 900, 50);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].name, "Me");
  EXPECT_TRUE(rows[1].me);
  EXPECT_EQ(rows[0].score, 800);  // sorted by score

  // no board, no best: the live row alone
  rows = lb::board_rows(nullptr, "Me", 0, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].live);
}

TEST(LeaderboardRows, ShownRows) {
  struct Case {
    int entries;  // board rows besides the live one
    int live_at;  // index of the live row
    char const* shown;
  } const cases[] = {
      {19, 12, "1 2 3 11 12 13* 14 15"}, {19, 0, "1* 2 3 4 5 6 7 8"}, {19, 4, "1 2 3 4 5* 6 7 8"},
      {19, 19, "1 2 3 18 19 20*"},       {3, 3, "1 2 3 4*"},          {0, 0, "1*"},
  };
  for (Case const& c : cases) {
    std::vector<i64> scores;
    for (int i = 0; i < c.entries; ++i) scores.push_back(10000 - 100 * i);
    lb::Board b = board_of_scores(scores);
    i64 live = c.live_at < c.entries ? scores[c.live_at] + 1 : 0;
    auto rows = lb::board_rows(&b, "Me", 0, live);
    ASSERT_TRUE(rows[c.live_at].live) << c.shown;
    EXPECT_EQ(ranks(rows, lb::shown_rows(rows)), c.shown);
  }
}

TEST(LeaderboardRows, BoxBesideTheScreens) {
  float const fs = 13;
  // screens from x 400: a wide board centred in the space left of them
  lb::BoardBox b = lb::board_box(fs, 0, 20, 1280, 720, 400, 3);
  EXPECT_TRUE(b.wide);
  EXPECT_FLOAT_EQ(b.width, 15 * fs);
  EXPECT_FLOAT_EQ(b.x, (400 - 15 * fs) / 2);
  EXPECT_FLOAT_EQ(b.height, 3 * 2.3f * fs + 2.6f * fs);
  EXPECT_FLOAT_EQ(b.y, 20 + (720 - b.height) / 2);
  // little room: narrow, at 0.4 fs, at least 11 fs wide
  b = lb::board_box(fs, 0, 0, 1280, 100, 100, 8);
  EXPECT_FALSE(b.wide);
  EXPECT_FLOAT_EQ(b.width, 11 * fs);
  EXPECT_FLOAT_EQ(b.x, 0.4f * fs);
  EXPECT_FLOAT_EQ(b.y, fs);  // the top never above fs
  // no screen shown: the viewport's right edge
  b = lb::board_box(fs, 0, 0, 12.5f * fs, 720, -1, 1);
  EXPECT_TRUE(b.wide);
  EXPECT_FLOAT_EQ(b.width, 11.3f * fs);
}

TEST(LeaderboardRows, StatusLine) {
  lb::Board answered = board_of_scores({1});
  lb::Board failed;
  failed.error = "offline";
  lb::Board waiting;
  EXPECT_EQ(lb::board_status(true, "x", &answered), "offline: your own bests");
  EXPECT_EQ(lb::board_status(false, "x", &answered),
            "your scores are not being taken:\nsee Game > Leaderboard settings");
  EXPECT_EQ(lb::board_status(false, "", &answered), "");
  EXPECT_EQ(lb::board_status(false, "", &failed), "offline");
  EXPECT_EQ(lb::board_status(false, "", &waiting), "loading...");
  EXPECT_EQ(lb::board_status(false, "", nullptr), "loading...");
}

TEST_F(Leaderboard, BoardDrawnInASong) {
  settings("url=off\nsynced=1\n");
  write_text(identity(), "name=Me\ntoken=" + token('a') + "\nlinked=1\nold=\n");
  write_text(data() + "leaderboard_bests.ini", "RYX/SS02/n/touch=5000\n");
  Ui ui;
  play(1, 1, 3000);
  scene(g.scene_song);
  frames();
  auto v = ui.frame();
  float const fs = ImGui::GetFontSize();
  ImU32 const gold = ImGui::ColorConvertFloat4ToU32(ImVec4(0.95f, 0.75f, 0.2f, 0.95f));
  ImU32 const red = ImGui::ColorConvertFloat4ToU32(ImVec4(0.92f, 0.22f, 0.25f, 0.9f));
  // the best above the live row: two rows, the live one second (fills
  // are inset by half a pixel for their soft edge)
  lb::BoardBox box = lb::board_box(fs, 0, 0, 1280, 720, -1, 2);
  EXPECT_NEAR(top_of(v, red), box.y, 0.5f);
  EXPECT_NEAR(top_of(v, gold), box.y + 1.8f * fs + 2.3f * fs, 0.5f);

  // Tab hides it (the notice is drawn instead); a song that stops counting has none
  ASSERT_TRUE(ryx::leaderboard_key(43));
  v = ui.frame();
  EXPECT_LT(top_of(v, gold), 0);
  EXPECT_GE(top_of(v, IM_COL32(15, 15, 22, 220)), 0);
  ryx::leaderboard_key(43);
  put32(kPlay + g.autoplay_offset, 1);
  frames();
  EXPECT_LT(top_of(ui.frame(), gold), 0);
}

TEST_F(Leaderboard, SettingsWindowAndSave) {
  settings("url=off\nsynced=1\n");
  write_text(identity(), "name=Me\ntoken=" + token('a') + "\nlinked=1\nold=\n");
  Ui ui;
  ryx::leaderboard_settings_open();
  ui.frame();
  ImGuiWindow* w = ImGui::FindWindowByName("Leaderboards");
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Size.x, 30 * ImGui::GetFontSize());

  {
    std::lock_guard lock(lb::g_mu);
    lb::g_refused = "no";
    lb::g_boards["RYX/SS01/e/touch"] = lb::Board{};
  }
  lb::apply_settings("New Name", "http://127.0.0.1:1//");
  ASSERT_TRUE(lb::wait_idle_for_tests(20000));
  EXPECT_EQ(lb::cfg.name, "New Name");
  EXPECT_EQ(lb::cfg.url, "http://127.0.0.1:1");
  EXPECT_TRUE(lb::g_refused.empty());
  EXPECT_TRUE(lb::g_boards.empty());
  EXPECT_NE(slurp(identity()).find("name=New Name\n"), std::string::npos);
  EXPECT_NE(slurp(data() + "leaderboard.ini").find("url=http://127.0.0.1:1\nname=New Name\n"),
            std::string::npos);
}

TEST_F(Leaderboard, SongTitles) {
  EXPECT_EQ(ryx::song_title(-1), "?");
  EXPECT_EQ(ryx::song_title(static_cast<int>(g.stages.size())), "?");
  EXPECT_EQ(ryx::song_title_of("KM1", "s16", 15), "s16");  // no 16th entry
  EXPECT_EQ(ryx::song_title_of("KM1", "x", 14), "Kazoo Credits");
  EXPECT_EQ(ryx::song_title_of("RYX", "SS99", 0), "SS99");
  EXPECT_EQ(ryx::song_title_of("RYXX", "SS01", 0), "SS01");
  EXPECT_EQ(ryx::song_title_of("ABC", "SS01", 0), "SS01");
#ifdef STAGEHAND_STANDIN_FACTS
  struct Facts {
    char const* code;
    char const* const* titles;
    std::size_t n;
  } const games[] = {
      {"VLVE", standin::ryx::kSongTitles, std::size(standin::ryx::kSongTitles)},
      {"KZMJ", standin::km1::kSongTitles, std::size(standin::km1::kSongTitles)},
      {"KZ2J", standin::km2::kSongTitles, std::size(standin::km2::kSongTitles)},
  };
  for (Facts const& f : games) {
    use_game(f.code);
    ASSERT_EQ(g.stages.size(), f.n) << f.code;
    for (std::size_t i = 0; i < f.n; ++i)
      EXPECT_EQ(ryx::song_title(static_cast<int>(i)), f.titles[i]) << f.code << i;
  }
#endif
}
