// Rumble and trigger resistance: pulses from judgements, slider ticks and
// tails and spun spinners, the motor mix with its renewal and strength
// (read from the "rumble-log" lines of a headless run), and through SDL: a
// virtual DualSense whose callbacks capture the motor levels and effect
// reports, beside pads of other kinds.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "game/core/ryx_buttons.h"
#include "game/core/ryx_fx.h"
#include "game/core/ryx_rumble.h"
#include "platform/sdl3_gamepad.h"
#include "song_fixture.h"
#include "virtual_pad.h"

namespace {

using song_fixture::put16;
using song_fixture::put32;
using song_fixture::Song;
using virtual_pad::kDualSense;
using virtual_pad::kMicrosoft;
using virtual_pad::kSony;
using virtual_pad::kXboxOne;
using virtual_pad::Pad;

constexpr u32 kPlay = 0x02370000;
using Levels = std::pair<int, int>;

struct Rumble : testing::Test {
  void SetUp() override {
    song_fixture::fresh_layer();
    ryx::rumble() = ryx::RumbleSettings{};
    g_cfg.ports["rumble-log"] = "";
    ryx::rumble_options();
    ryx::rumble_reset_for_tests();
  }
  void TearDown() override {
    song_fixture::fresh_layer();
    ryx::rumble() = ryx::RumbleSettings{};
    ryx::rumble_options();
    ryx::rumble_reset_for_tests();
  }
};

// A song of the third game: a group of three taps, the next group's first
// note, followed by Button mode's song-object tracking.
struct Group : Song {
  u32 n[4];
  Group() : Song("KZ2J") {
    put32(g.play_state, kPlay);
    n[0] = tap(540, 600, 100, 80, 1);
    n[1] = tap(550, 610, 100, 80, 2);
    n[2] = tap(560, 620, 100, 80, 3);
    n[3] = tap(570, 630, 100, 80, 1);
    clock(590);
    song_fixture::apply(1000, {});  // the song object is found
    ryx::rumble_reset_for_tests();
  }
  void combo(int c) { put16(kPlay + g.combo_offset, static_cast<u16>(c)); }
};

int level(double v) { return static_cast<int>(std::lround(v * 65535)); }

// The motor pairs logged while f runs, with their VBlanks.
struct Sent {
  std::vector<Levels> levels;
  std::vector<unsigned long long> at;
  std::string log;
};
template <class F>
Sent sent(F f) {
  testing::internal::CaptureStderr();
  f();
  Sent s;
  s.log = testing::internal::GetCapturedStderr();
  for (size_t p = 0; (p = s.log.find("ryx rumble: motors ", p)) != std::string::npos; ++p) {
    int lo, hi;
    unsigned long long v;
    if (std::sscanf(s.log.c_str() + p, "ryx rumble: motors %d %d at VBlank %llu", &lo, &hi, &v) == 3) {
      s.levels.push_back({lo, hi});
      s.at.push_back(v);
    }
  }
  return s;
}

// Frames without a song view from vblank on.
void idle(u64& vblank, int frames) {
  for (int i = 0; i < frames; ++i) ryx::rumble_frame(ryx::SongView{}, vblank++);
}

TEST_F(Rumble, JudgementPulsesAndTheirMix) {
  Group song;
  ASSERT_TRUE(ryx::note_ends_combo(song.n[2]));
  ASSERT_FALSE(ryx::note_ends_combo(song.n[1]));
  u64 v = 2000;
  // a 300 in the middle of a group: medium, 6 frames; silence sent once
  Sent mid = sent([&] {
    ryx::rumble_judged(song.n[1], 0);
    idle(v, 9);
  });
  ASSERT_EQ(mid.levels.size(), 7u) << mid.log;
  for (int k = 0; k < 6; ++k) {
    double m = (6 - k) * 0.6 / 6;
    EXPECT_NEAR(mid.levels[k].first, level(0.5 * m), 1) << k;
    EXPECT_NEAR(mid.levels[k].second, level(m), 1) << k;
  }
  EXPECT_EQ(mid.levels[6], Levels(0, 0));
  EXPECT_NE(mid.log.find("ryx rumble: medium hit at song frame 590"), std::string::npos) << mid.log;

  // the group's last note: high, 9 frames, both motors at full in the first
  Sent last = sent([&] {
    ryx::rumble_judged(song.n[2], 1);
    idle(v, 10);
  });
  ASSERT_EQ(last.levels.size(), 10u) << last.log;
  EXPECT_EQ(last.levels[0], Levels(65535, 52428));
  EXPECT_NEAR(last.levels[8].first, level(1.0 / 9), 1);
  EXPECT_EQ(last.levels[9], Levels(0, 0));
  EXPECT_NE(last.log.find("ryx rumble: high combo end at song frame 590"), std::string::npos);

  Sent miss = sent([&] {
    ryx::rumble_judged(song.n[3], 3);
    idle(v, 1);
  });
  EXPECT_NE(miss.log.find("ryx rumble: medium miss"), std::string::npos) << miss.log;

  // strength 50 halves every level; rumble off sends zeros
  ryx::rumble().strength = 50;
  Sent half = sent([&] {
    ryx::rumble_judged(song.n[2], 0);
    idle(v, 1);
  });
  ASSERT_EQ(half.levels.size(), 1u);
  EXPECT_EQ(half.levels[0], Levels(level(0.5), level(0.4)));
  ryx::rumble().on = false;
  Sent off = sent([&] {
    ryx::rumble_judged(song.n[2], 0);
    idle(v, 12);
  });
  EXPECT_EQ(off.levels, std::vector<Levels>{Levels(0, 0)}) << "silence, once";
}

TEST_F(Rumble, UnchangedLevelIsRenewedEverySixFrames) {
  Group song;
  u64 v = 3000;
  Sent s = sent([&] {
    for (int i = 0; i < 14; ++i) {
      ryx::rumble_judged(song.n[2], 0);  // a high pulse every frame
      idle(v, 1);
    }
  });
  EXPECT_EQ(s.at, (std::vector<unsigned long long>{3000, 3006, 3012})) << s.log;
}

// Slider ticks and tails, and spinners, from the frame's song view.
TEST_F(Rumble, SliderAndSpinnerPulses) {
  Group song;
  u64 v = 4000;
  ryx::SongView s;
  s.valid = 1;
  s.note = 0x02300000;
  s.kind = 1;
  s.start = 100;
  s.end = 160;
  s.touching = 1;
  auto at = [&](i32 frame, i32 x) {
    s.frame = frame;
    s.touch_x = x;
    ryx::rumble_frame(s, v++);
  };
  song.combo(5);
  Sent tick = sent([&] {
    at(120, 255);
    song.combo(6);  // the combo rose with no judgement: a tick
    at(121, 255);
  });
  ASSERT_EQ(tick.levels.size(), 1u) << tick.log;
  EXPECT_EQ(tick.levels[0], Levels(0, level(0.3))) << "at x 255 on the high motor only";
  EXPECT_NE(tick.log.find("ryx rumble: low slider tick at song frame 121"), std::string::npos) << tick.log;
  EXPECT_NE(tick.log.find("ryx rumble: the tick at x 255"), std::string::npos);
  EXPECT_NE(tick.log.find("ryx rumble: slider 02300000, frames 100 to 160\n"), std::string::npos) << tick.log;

  idle(v, 5);
  s.valid = 1;
  Sent up = sent([&] {
    at(130, -1);
    song.combo(7);
    at(131, -1);
  });
  ASSERT_EQ(up.levels.size(), 1u) << up.log;
  EXPECT_EQ(up.levels[0], Levels(level(0.3 * std::cos(M_PI / 4)), level(0.3 * std::sin(M_PI / 4))))
      << "the stylus up splits it evenly";

  // a tick judged as a note is no tick
  Sent judged = sent([&] {
    ryx::rumble_judged(song.n[0], 0);
    song.combo(8);
    at(132, 100);
  });
  EXPECT_EQ(judged.log.find("slider tick"), std::string::npos) << judged.log;

  // the tail, touched in the slider's last frame
  Sent tail = sent([&] {
    at(160, 100);
    at(161, -1);
  });
  EXPECT_NE(tail.log.find("ryx rumble: medium slider tail at song frame 161"), std::string::npos) << tail.log;
  s.note = 0x02300100;
  s.ends_combo = 1;
  Sent end = sent([&] {
    at(160, 100);
    s.touching = 0;
    at(161, -1);
  });
  EXPECT_NE(end.log.find(", ends its combo"), std::string::npos) << end.log;
  EXPECT_NE(end.log.find("ryx rumble: high combo end (slider tail) at song frame 161"), std::string::npos)
      << end.log;
  s.note = 0x02300200;
  s.ends_combo = 0;
  s.touching = 1;
  Sent untouched = sent([&] {
    s.touching = 0;
    at(150, -1);
    at(161, -1);
  });
  EXPECT_EQ(untouched.log.find("slider tail"), std::string::npos) << untouched.log;

  // spinners: spun fast enough gives a pulse at its end, else none
  s = ryx::SongView{};
  s.valid = 1;
  s.kind = 2;
  s.note = 0x02300300;
  s.start = 200;
  s.end = 320;
  s.touching = 1;
  s.spin = 0.05;
  Sent spun = sent([&] {
    at(250, 120);
    at(321, 120);
  });
  EXPECT_NE(spun.log.find("ryx rumble: high spinner end at song frame 321"), std::string::npos) << spun.log;
  s.note = 0x02300400;
  s.spin = 0.01;
  Sent slow = sent([&] {
    at(250, 120);
    at(321, 120);
  });
  EXPECT_EQ(slow.log.find("spinner end"), std::string::npos) << slow.log;
  s.note = 0x02300500;
  s.spin = 0.05;
  Sent gone = sent([&] {
    at(250, 120);
    ryx::rumble_frame(ryx::SongView{}, v++);  // the view lost it
  });
  EXPECT_NE(gone.log.find("ryx rumble: high spinner end at song frame 320"), std::string::npos) << gone.log;
}

struct Pads : Rumble {
  void SetUp() override {
    Rumble::SetUp();
    ASSERT_TRUE(sdl_gamepad_init()) << SDL_GetError();
    g_cfg.window = 1;
  }
  void TearDown() override {
    g_cfg.window = 0;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    Rumble::TearDown();
  }
};

// SDL 2.26 types a virtual joystick by its ids: the DualSense's is a PS5 pad.
TEST_F(Pads, VirtualPadsAreTypedByTheirIds) {
  Pad ds(kSony, kDualSense, "virtual DualSense");
  Pad xbox(kMicrosoft, kXboxOne, "virtual Xbox One");
  EXPECT_EQ(SDL_GetGamepadType(ds.pad), SDL_GAMEPAD_TYPE_PS5);
  EXPECT_EQ(SDL_GetGamepadType(xbox.pad), SDL_GAMEPAD_TYPE_XBOXONE);
}

TEST_F(Pads, MotorLevelsGoToEveryOpenPad) {
  Pad ds(kSony, kDualSense, "virtual DualSense");
  Pad xbox(kMicrosoft, kXboxOne, "virtual Xbox One");
  Group song;
  u64 v = 5000;
  ryx::rumble_judged(song.n[1], 0);  // mid-group 300
  idle(v, 1);
  ryx::rumble_judged(song.n[2], 0);  // the group's last note
  idle(v, 1);
  for (Pad* p : {&ds, &xbox}) {
    ASSERT_EQ(p->rumbles.size(), 2u);
    EXPECT_NEAR(p->rumbles[0].first, level(0.3), 1);
    EXPECT_NEAR(p->rumbles[0].second, level(0.6), 1);
    EXPECT_EQ(p->rumbles[1], Levels(65535, 52428));
  }
  idle(v, 20);
  EXPECT_EQ(ds.rumbles.back(), Levels(0, 0)) << "stopped";
}

// The 47-byte DualSense report: both triggers' resistance while a spinner
// is spun, eased by the spin; only PS5 pads get it.
TEST_F(Pads, TriggerResistanceReport) {
  Pad ds(kSony, kDualSense, "virtual DualSense");
  Pad xbox(kMicrosoft, kXboxOne, "virtual Xbox One");
  auto report = [](int force) {
    std::vector<u8> r(47, 0);
    r[0] = 0x0C;
    r[10] = r[21] = force > 0 ? 1 : 5;
    r[12] = r[23] = static_cast<u8>(force);
    return r;
  };
  ryx::SongView none;
  ryx::trigger_resistance(none);  // the run's first frame sends the release
  ASSERT_EQ(ds.reports.size(), 1u);
  EXPECT_EQ(ds.reports[0], report(0));
  ryx::trigger_resistance(none);
  EXPECT_EQ(ds.reports.size(), 1u) << "an unchanged force is not sent again";

  ryx::SongView s;
  s.valid = 1;
  s.kind = 2;
  s.start = 100;
  s.end = 400;
  s.frame = 100;
  ryx::trigger_resistance(s);  // at rest: full resistance
  ASSERT_EQ(ds.reports.size(), 2u);
  EXPECT_EQ(ds.reports[1], report(120));
  s.spin = 0.1;
  std::vector<int> forces;
  for (; s.frame <= 400; ++s.frame) {
    size_t n = ds.reports.size();
    ryx::trigger_resistance(s);
    if (ds.reports.size() > n) forces.push_back(ds.reports.back()[12]);
  }
  ASSERT_FALSE(forces.empty());
  EXPECT_EQ(forces.back(), 40) << "0.1 turn a frame: round(0.25^0.8 x 120)";
  for (int f : forces) EXPECT_EQ(f % 10, 0) << f;
  ryx::trigger_resistance(s);  // past the end
  EXPECT_EQ(ds.reports.back(), report(0));
  EXPECT_TRUE(xbox.reports.empty()) << "a pad other than a DualSense gets no report";

  s.frame = 100;
  ryx::buttons().trigger_feel = false;
  size_t n = ds.reports.size();
  ryx::trigger_resistance(s);
  EXPECT_EQ(ds.reports.size(), n) << "trigger feel off: stays released";
}

TEST_F(Pads, FailedSendsAreLoggedOnce) {
  Group song;
  Pad ds(kSony, kDualSense, "refusing DualSense", true);
  u64 v = 6000;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    ryx::rumble_judged(song.n[2], 0);
    idle(v, 3);
    ryx::SongView s;
    s.kind = 2;
    s.end = 100;
    s.spin = i * 0.05;
    ryx::trigger_resistance(s);
  }
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_GE(ds.rumbles.size(), 3u);
  EXPECT_GE(ds.reports.size(), 2u);
  auto count = [&](char const* what) {
    size_t k = 0;
    for (size_t p = 0; (p = log.find(what, p)) != std::string::npos; ++p) ++k;
    return k;
  };
  // (SDL may name the pad after an earlier one with the same ids)
  EXPECT_EQ(count(" takes no rumble"), 1u) << log;
  EXPECT_EQ(count(" takes no trigger effects"), 1u) << log;
}

TEST_F(Rumble, HeadlessRunsSendNothingButTheLog) {
  Group song;
  g_cfg.ports.clear();
  ryx::rumble_options();
  u64 v = 7000;
  Sent s = sent([&] {
    ryx::rumble_judged(song.n[2], 0);
    idle(v, 3);
  });
  EXPECT_TRUE(s.levels.empty()) << s.log;
  g_cfg.ports["buttons-log"] = "";
  ryx::buttons_options();
  ryx::SongView sp;
  sp.kind = 2;
  sp.end = 100;
  testing::internal::CaptureStderr();
  ryx::trigger_resistance(sp);
  ryx::trigger_resistance(sp);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("ryx buttons: trigger resistance 120"), log.rfind("ryx buttons: trigger resistance"))
      << log;
  EXPECT_NE(log.find("ryx buttons: trigger resistance 120"), std::string::npos) << log;
}

TEST_F(Rumble, Keys) {
  struct Case {
    char const* on;
    char const* strength;
    bool want_on;
    int want_strength;
  } const cases[] = {{"off", "5", false, 10}, {"", "250", true, 100}, {"yes", "55", true, 55}};
  for (Case const& c : cases) {
    g_cfg.ports = {{"rumble", c.on}, {"rumble-strength", c.strength}};
    ryx::rumble_options();
    EXPECT_EQ(ryx::rumble().on, c.want_on) << c.on;
    EXPECT_EQ(ryx::rumble().strength, c.want_strength) << c.strength;
  }
}

}  // namespace
