// Following songs: a counted clear becomes a best and a queued score that
// the sender posts; what never counts; a scene of 0 after the song; Tab.
#include "game/core/ryx_buttons.h"
#include "game/core/ryx_play.h"
#include "lb_fixture.h"

using namespace lb_fixture;

namespace {

// The identity file and the expected post body share this token, so the two must agree.
std::string const kT = token('a');

// Each test starts with a linked identity and settings that point at a local server, which accepts
// scores and returns empty boards. A clear can so be followed from the song frames to the request
// it causes.
struct Tracking : Leaderboard {
  FakeHttpServer server;

  void SetUp() override {
    Leaderboard::SetUp();
    server.answer("/v1/board", FakeAnswer{200, "{\"entries\":[]}"});
    server.answer("/v1/score", FakeAnswer{200, "{}"});
    write_text(identity(), "name=Me\ntoken=" + kT + "\nlinked=1\nold=\n");
    settings("url=" + server.url("") + "\nsynced=1\n");
    // The assists are reached by reference and outlive a test, so they are reset at both ends. One
    // left on would stop the songs of the next test from counting.
    ryx::assists() = ryx::AssistSettings{};
  }
  void TearDown() override {
    ryx::assists() = ryx::AssistSettings{};
    ryx::buttons() = ryx::ButtonSettings{};
    Leaderboard::TearDown();
  }

  // A song of stage 1 at difficulty n that ends in the scene end_scene with
  // the given score; between() runs on each song frame (frame number).
  std::string song(u32 end_scene, i32 final_score, void (*between)(int) = nullptr) {
    // The capture stays open until the sender is idle, so the returned log covers the sending as
    // well as the song.
    testing::internal::CaptureStderr();
    play(1, 1);
    scene(g.scene_song);
    // With a final score of 9000 the frames see 900, 1800 and so on up to 9000, with combos 0, 2,
    // 4, 6, 8 and then 1 five times. The highest combo is thus neither the last one nor the one at
    // the final score. between() runs ahead of frames(), so what it changes is in place for that
    // same frame.
    for (int f = 0; f < 10; ++f) {
      if (between) between(f);
      score(final_score * (f + 1) / 10, static_cast<i16>(f < 5 ? 2 * f : 1));
      frames();
    }
    scene(end_scene);
    frames(3);
    // EXPECT and not ASSERT: a fatal assertion returns void and cannot stand in a function that
    // returns a string.
    EXPECT_TRUE(lb::wait_idle_for_tests(20000));
    return testing::internal::GetCapturedStderr();
  }

  // Board requests reach the same server, so the scores are picked out by path. The list grows
  // over a whole test.
  std::vector<FakeRequest> posts() const {
    std::vector<FakeRequest> out;
    for (FakeRequest const& r : server.requests())
      if (r.path == "/v1/score") out.push_back(r);
    return out;
  }
};

}  // namespace

TEST_F(Tracking, CountedClearBecomesABestAndIsSent) {
  std::string log = song(g.scene_results, 9000);
  EXPECT_NE(log.find("ryx leaderboard: a song starts: stage 1, difficulty 1, counts\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("ryx leaderboard: RYX/SS02/n/touch cleared, 9000\n"), std::string::npos) << log;
  EXPECT_EQ(slurp(data() + "leaderboard_bests.ini"), "RYX/SS02/n/touch=9000\n");
  auto p = posts();
  ASSERT_EQ(p.size(), 1u);
  // The 8 comes from the fifth song frame; the combo at the end of the song is 1.
  EXPECT_EQ(p[0].body, lb::score_body("RYX/SS02/n/touch", "Me", kT, 9000, 8));  // the highest combo seen
  EXPECT_FALSE(exists(data() + "leaderboard_unsent.ini"));

  // a lower clear keeps the best and is still sent; the cleared scene counts too
  log = song(g.scene_cleared, 4000);
  // 4000 is below the stored 9000, so the file is unchanged, while the number of posts goes from
  // one to two.
  EXPECT_EQ(slurp(data() + "leaderboard_bests.ini"), "RYX/SS02/n/touch=9000\n");
  EXPECT_EQ(posts().size(), 2u);
}

TEST_F(Tracking, DecisionWaitsWhileTheSceneIsZero) {
  play(1, 1, 500);
  scene(g.scene_song);
  frames(2);
  scene(0);
  frames(5);
  // Five frames of scene 0 neither record the clear nor drop the song: the results scene that
  // follows still decides it, with the score of 500.
  EXPECT_FALSE(exists(data() + "leaderboard_bests.ini"));
  scene(g.scene_results);
  frames();
  ASSERT_TRUE(lb::wait_idle_for_tests(20000));
  EXPECT_EQ(slurp(data() + "leaderboard_bests.ini"), "RYX/SS02/n/touch=500\n");
}

TEST_F(Tracking, WhatNeverCounts) {
  // The No-Fail row turns the assist on for frames 3 to 5 only, so a song once ruled out stays
  // out. The last two rows expect the ordinary start line, since those songs begin as counting and
  // just never clear.
  struct Case {
    char const* what;
    bool failed;  // the song ends in the failed scene
    i32 score;
    void (*between)(int);  // on each song frame
    char const* line;      // the log line expected once
  } const cases[] = {
      {"No-Fail on halfway, off again", false, 9000, [](int f) { ryx::assists().no_fail = f >= 3 && f < 6; },
       "ryx leaderboard: this song does not count (No-Fail)\n"},
      {"approach assist", false, 9000, [](int) { ryx::assists().approach_pct = 50; },
       "this song does not count (the approach assist)\n"},
      {"hit circle assist", false, 9000, [](int) { ryx::assists().hit_extra = 4; },
       "this song does not count (the hit circle assist)\n"},
      {"the game's autoplay", false, 9000, [](int) { put32(kPlay + ryx::game().autoplay_offset, 1); },
       "this song does not count (the game's autoplay)\n"},
      {"the game's replay", false, 9000, [](int) { put32(kPlay + ryx::game().replay_flag_offset, 1); },
       "this song does not count (the game's replay)\n"},
      {"a score of 0", false, 0, nullptr, "counts\n"},
      {"a failed song", true, 9000, nullptr, "counts\n"},
  };
  for (Case const& c : cases) {
    // Flags written into the game's RAM and assists set by one row would otherwise rule out the
    // song of the next. song() writes the play state again afterwards.
    lb::reset_for_tests();
    std::memset(g_main, 0, kMainSize);
    ryx::assists() = ryx::AssistSettings{};
    std::string log = song(c.failed ? g.scene_failed : g.scene_results, c.score, c.between);
    std::size_t at = log.find(c.line);
    EXPECT_NE(at, std::string::npos) << c.what << "\n" << log;
    // If the line was not found at all, at + 1 wraps round to 0 and this search finds nothing
    // either, so only the check above fails.
    EXPECT_EQ(log.find(c.line, at + 1), std::string::npos) << c.what << ": logged once";
    EXPECT_EQ(log.find("cleared"), std::string::npos) << c.what;
    EXPECT_FALSE(exists(data() + "leaderboard_bests.ini")) << c.what;
    EXPECT_TRUE(posts().empty()) << c.what;
    EXPECT_TRUE(lb::g_unsent.empty()) << c.what;
  }
}

TEST_F(Tracking, NoStageNeverCounts) {
  // a play-state pointer outside main RAM
  put32(g.play_state, 0x03000000);
  testing::internal::CaptureStderr();
  scene(g.scene_song);
  frames(3);
  scene(g.scene_results);
  frames(2);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("a song starts: stage -1, difficulty 0, does not count (no stage)\n"), std::string::npos)
      << log;
  // a stage beyond the game's list
  testing::internal::CaptureStderr();
  // size() is the first index past the list. The 19 in the expected log means that the last valid
  // stage is 18.
  play(static_cast<u8>(g.stages.size()), 2, 100);
  scene(g.scene_song);
  frames();
  scene(g.scene_results);
  frames();
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("stage 19, difficulty 2, does not count (no stage)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("cleared"), std::string::npos);
  EXPECT_FALSE(exists(data() + "leaderboard_bests.ini"));
}

TEST_F(Tracking, OfflineClearKeepsTheBestOnly) {
  // Replaces the address from SetUp. The server keeps running, so its empty request list shows
  // that nothing was sent, not even for a board.
  settings("url=off\nsynced=1\n");
  std::string log = song(g.scene_results, 700);
  EXPECT_NE(log.find("ryx leaderboard: RYX/SS02/n/touch cleared, 700\n"), std::string::npos);
  EXPECT_EQ(slurp(data() + "leaderboard_bests.ini"), "RYX/SS02/n/touch=700\n");
  EXPECT_TRUE(lb::g_unsent.empty());
  EXPECT_FALSE(exists(data() + "leaderboard_unsent.ini"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Tracking, TabFlipsTheBoardUnlessButtonModeOwnsIt) {
  settings("url=off\nsynced=1\n");
  ryx::buttons().key[0] = 44;
  ryx::buttons().key[2] = 43;
  // While key 43 is bound to a button the call returns false, which leaves the key to the game,
  // and the board stays as it was.
  EXPECT_FALSE(ryx::leaderboard_key(43));
  EXPECT_TRUE(*ryx::leaderboard_shown());
  ryx::buttons().key[2] = 0;
  EXPECT_FALSE(ryx::leaderboard_key(44));
  EXPECT_TRUE(ryx::leaderboard_key(43));
  EXPECT_FALSE(*ryx::leaderboard_shown());
  // The newline in front makes the match a whole line. Each flip is in the file by the time the
  // call returns.
  EXPECT_NE(slurp(data() + "leaderboard.ini").find("\nshown=0\n"), std::string::npos);
  EXPECT_TRUE(ryx::leaderboard_key(43));
  EXPECT_NE(slurp(data() + "leaderboard.ini").find("\nshown=1\n"), std::string::npos);
}
