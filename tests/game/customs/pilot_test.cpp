// The autopilot of customs mode on the first game's description: the boot
// route with its waits, settling and giving up, the session written on the
// way, the route from the map, the walk from the results, the show request
// and the test options.
#include <gtest/gtest.h>

#include <functional>

#include "game/customs/ryx_customs_inner.h"
#include "mode_fixture.h"

using namespace game_files;
using namespace customs_test;

namespace {

struct Tap {
  u64 v;
  i32 x, y;
  bool operator==(Tap const& o) const { return v == o.v && x == o.x && y == o.y; }
};

std::ostream& operator<<(std::ostream& os, Tap const& t) { return os << t.v << ":" << t.x << "," << t.y; }

class Pilot : public CustomsMode {
 protected:
  std::vector<Tap> taps;    // the first frame of each tap
  std::vector<u64> a_keys;  // the first frame of each press of A
  std::vector<u64> given;   // frames whose input customs supplied
  std::string log;

  // Customs mode for the custom "c" (stage SS05, index 4).
  void start(char const* difficulty = nullptr, std::string const& ini = "") {
    add("c", "title=C\nstage=SS05\nstage_index=4\n" + ini);
    g_cfg.ports["custom"] = "c";
    if (difficulty) g_cfg.ports["difficulty"] = difficulty;
    ryx::customs_init();
  }

  // Frames from..to (exclusive) with the scene of each frame.
  void run(u64 from, u64 to, std::function<u32(u64)> const& scene_at) {
    testing::internal::CaptureStderr();
    bool was_touch = false, was_a = false;
    for (u64 v = from; v < to; ++v) {
      scene(scene_at(v));
      NdsInput in;
      bool took = frame(v, &in);
      if (took) given.push_back(v);
      bool touching = took && in.touch;
      if (touching && !was_touch) taps.push_back({v, in.x, in.y});
      bool a = took && (in.keys & kKeyA);
      if (a && !was_a) a_keys.push_back(v);
      was_touch = touching;
      was_a = a;
    }
    log += testing::internal::GetCapturedStderr();
  }

  // The scenes of the first game's menus, each from the VBlank given.
  std::function<u32(u64)> menus(u64 title, u64 menu, u64 difficulty, u64 map, u64 intro = ~0ull) {
    return [=, this](u64 v) {
      return v >= intro        ? g.scene_intro
             : v >= map        ? g.scene_map
             : v >= difficulty ? g.scene_difficulty
             : v >= menu       ? g.scene_main_menu
             : v >= title      ? g.scene_title
                               : 0x020B3D00u;
    };
  }
};

TEST_F(Pilot, TheBootRouteTapsItsStepsAndWritesTheSession) {
  start("x");
  put32(kPlayState, 1);  // the card's own difficulty
  run(0, 4400, menus(300, 1000, 1400, 2500, 4360));
  std::vector<Tap> const want = {{950, 128, 150},  {1300, 128, 66},  {2400, 128, 45},
                                 {2450, 236, 178}, {3650, 126, 103}, {4300, 236, 178}};
  EXPECT_EQ(taps, want) << "the card tap takes the Expert card's y";
  EXPECT_EQ(get32(kPlayState), 3u);
  EXPECT_EQ(get8(kPlayState + g.stage_offset), 4u);
  EXPECT_EQ(count_of(log, "ryx customs: difficulty 1 on the card, set to 3"), 1) << log;
  EXPECT_EQ(count_of(log, "ryx customs: on its way into SS05"), 1) << log;
  EXPECT_EQ(given.size(), 4311u) << "every frame up to the route's end, that one too";
  EXPECT_EQ(count_of(log, "waiting"), 0) << log;
  EXPECT_FALSE(ryx::customs_autopilot());
  EXPECT_FALSE(ryx::customs_autopilot_failed());
}

TEST_F(Pilot, NoDifficultyTakesHardAndARightCardIsNotLogged) {
  start();
  put32(kPlayState, 2);
  run(0, 4400, menus(300, 1000, 1400, 2500, 4360));
  ASSERT_EQ(taps.size(), 6u);
  EXPECT_EQ(taps[2], (Tap{2400, 128, 78}));
  EXPECT_EQ(count_of(log, "on the card"), 0) << log;
  EXPECT_EQ(get32(kPlayState), 2u);
}

TEST_F(Pilot, ALateSceneHoldsTheRouteThenItSettles) {
  start("x");
  run(0, 5600, menus(1500, 2200, 3000, 4000));
  // held 550 frames for the title, then 600 to settle: every later step
  // comes 1151 frames late
  std::vector<Tap> const want = {{2101, 128, 150}, {2451, 128, 66},  {3551, 128, 45},
                                 {3601, 236, 178}, {4801, 126, 103}, {5451, 236, 178}};
  EXPECT_EQ(taps, want);
  EXPECT_EQ(
      count_of(log,
               "ryx customs: the route found scene 020B3D00 at VBlank 950, not 020B3D78: waiting for it"),
      1)
      << log;
  EXPECT_EQ(count_of(log, "waiting for it"), 1) << "one line per step";
  EXPECT_EQ(
      count_of(log,
               "ryx customs: scene 020B3D78 at VBlank 1500, after a 550-frame wait: 600 frames to settle"),
      1)
      << log;
  EXPECT_EQ(count_of(log, "ryx customs: on its way into SS05"), 1);
  EXPECT_FALSE(ryx::customs_autopilot_failed());
}

TEST_F(Pilot, AMissingSceneStopsTheRouteAfter5400FramesOfHolding) {
  start("x");
  run(0, 8000, menus(300, 1000, ~0ull, ~0ull));
  EXPECT_EQ(
      count_of(log,
               "ryx customs: the route found scene 020B7288 at VBlank 7800, not 020B736C: autopilot stopped"),
      1)
      << log;
  EXPECT_EQ(given.back(), 7799u) << "from then on the input is the host's";
  EXPECT_TRUE(ryx::customs_autopilot_failed());
  EXPECT_FALSE(ryx::customs_autopilot());
}

TEST_F(Pilot, TheRouteFromTheMap) {
  start("x");
  put32(kPlayState, 0);
  run(0, 4400, menus(300, 1000, 1400, 2500, 4360));
  scene(g.scene_map);
  run(5000, 5001, [&](u64) { return g.scene_map; });
  taps.clear();
  given.clear();
  put32(kPlayState, 0);
  put8(kPlayState + g.stage_offset, 0);
  ryx::customs_launch(*ryx::custom_playing(), 'e', false);
  ASSERT_TRUE(ryx::customs_autopilot());
  run(5001, 5800, [&](u64 v) { return v < 5670 ? g.scene_map : g.scene_intro; });
  // asked before 5001: its first frame is 5002
  EXPECT_EQ(taps, (std::vector<Tap>{{5002, 126, 103}, {5652, 236, 178}}));
  EXPECT_EQ(given.front(), 5001u);
  EXPECT_EQ(given.back(), 5662u);
  EXPECT_EQ(get32(kPlayState), 0u) << "Easy";
  EXPECT_EQ(get8(kPlayState + g.stage_offset), 4u);
  EXPECT_EQ(count_of(log, "ryx customs: on its way into SS05 again"), 1) << log;
  EXPECT_FALSE(ryx::customs_autopilot());

  // the map gone at the go frame: stopped
  scene(g.scene_map);
  ryx::customs_launch(*ryx::custom_playing(), 'e', false);
  run(6000, 6700, [&](u64 v) { return v < 6500 ? g.scene_map : g.scene_intro; });
  EXPECT_EQ(count_of(log, "ryx customs: the map's route found scene 020B64F0, not the map: stopped"), 1)
      << log;
  EXPECT_TRUE(ryx::customs_autopilot_failed());
}

TEST_F(Pilot, TheWalkFromTheResults) {
  start("x");
  run(0, 4400, menus(300, 1000, 1400, 2500, 4360));
  u32 const other = 0x020B3E10;  // a scene of the game's own between the results and the map
  struct Case {
    char const* name;
    std::vector<std::pair<u64, u32>> scenes;  // from a frame on
    std::vector<Tap> taps;
    std::vector<u64> a;
    bool show;
    char const* line;
  };
  std::vector<Case> const cases = {
      {"through a scene to the map",
       {{0, g.scene_results}, {10, 0}, {20, other}, {150, g.scene_map}},
       {{20, 236, 183}, {80, 236, 183}, {140, 236, 183}},
       {50, 110},
       true,
       "ryx customs: scene 020B3E10 after the results: through it to the map"},
      {"straight to the map", {{0, g.scene_results}, {10, g.scene_map}}, {}, {}, true, nullptr},
      {"through a scene to the title",
       {{0, g.scene_results}, {10, other}, {40, g.scene_title}},
       {{10, 236, 183}},
       {},
       true,
       nullptr},
  };
  u64 base = 10000;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    taps.clear();
    a_keys.clear();
    log.clear();
    ryx::customs_take_show_request();
    run(base - 5, base, [&](u64) { return g.scene_song; });
    run(base, base + 300, [&](u64 v) {
      u32 s = 0;
      for (auto const& [from, id] : c.scenes)
        if (v - base >= from) s = id;
      return s;
    });
    std::vector<Tap> want;
    for (Tap t : c.taps) want.push_back({base + t.v, t.x, t.y});
    std::vector<u64> want_a;
    for (u64 f : c.a) want_a.push_back(base + f);
    EXPECT_EQ(taps, want);
    EXPECT_EQ(a_keys, want_a);
    EXPECT_EQ(ryx::customs_take_show_request(), c.show);
    if (c.line) {
      EXPECT_EQ(count_of(log, c.line), 1) << log;
    }
    EXPECT_FALSE(ryx::customs_autopilot());
    base += 1000;
  }

  // a walk that finds no map in 36,000 frames stops without a request
  log.clear();
  ryx::customs_take_show_request();
  run(base, base + 36100, [&](u64 v) { return v - base < 5 ? g.scene_results : other; });
  EXPECT_EQ(count_of(log, "ryx customs: no map after 36001 frames (scene 020B3E10): stopped"), 1) << log;
  EXPECT_FALSE(ryx::customs_take_show_request());
  EXPECT_FALSE(ryx::customs_autopilot());
}

TEST_F(Pilot, TestOptions) {
  // customs-again at a VBlank gone by does nothing; at its VBlank, off the
  // map, it starts the custom anew
  g_cfg.ports["customs-again"] = "3";
  g_cfg.ports["customs-quit"] = "";
  game_files::write_text(folder + "/pristine.sav", "start save");
  start("x");
  run(10, 20, [](u64) { return 0x020B3D00u; });
  EXPECT_FALSE(exists(record));
  g_cfg.ports["customs-again"] = "25";
  run(20, 30, [](u64) { return 0x020B3D00u; });
  EXPECT_EQ(runs(1).size(), 1u);
  // customs-quit: 120 VBlanks after the first end scene
  g_cfg.vblanks = 0;
  run(9000, 9010, [&](u64) { return g.scene_song; });
  run(9010, 9020, [&](u64 v) { return v < 9015 ? g.scene_cleared : g.scene_results; });
  EXPECT_EQ(g_cfg.vblanks, 9130u);
}

TEST_F(Pilot, TheClockLogInACampaignRun) {
  g_cfg.ports["clock-log"] = "";
  put32(g.song_clock, 77);
  testing::internal::CaptureStderr();
  for (u64 v = 58; v < 62; ++v) {
    scene(g.scene_song);
    EXPECT_FALSE(frame(v));
  }
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(out, "ryx clock 60 77"), 1) << out;
  EXPECT_EQ(count_of(out, "ryx clock"), 1) << out;
}

}  // namespace
