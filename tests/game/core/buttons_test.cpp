// Button mode through the real input hook (nds_apply_input) on notes laid
// out in main RAM: per-frame touch tables for taps, re-presses, sliders and
// spinners, the stick and triggers from an injected pad source, the song
// object's tracking, the skip tap, the port keys and the debug pokes.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "game/core/ryx_buttons.h"
#include "game/core/ryx_notes.h"
#include "machine/sound.h"
#include "platform/sdl3_gamepad.h"
#include "song_fixture.h"

namespace {

using song_fixture::apply;
using song_fixture::Frame;
using song_fixture::get32;
using song_fixture::Out;
using song_fixture::put32;
using song_fixture::Song;
using song_fixture::touch_text;

constexpr u32 kSouth = 1u << 0;  // PAD_SOUTH: DS key B
constexpr u32 kEast = 1u << 1;   // PAD_EAST: DS key A
constexpr u8 kDone = 6;          // a judged note: no longer live

// Runs frames with the song clock advancing one a frame from clock; pads
// holds each frame's gamepad buttons; the touches come back as text.
struct Frames {
  Frames(Song& s, u64 v, u32 c) : song(s), vblank(v), clock(c) {}
  Song& song;
  u64 vblank;
  u32 clock;
  std::vector<Out> outs;

  std::string frames(std::vector<u32> const& pads, std::function<void(size_t)> const& after = nullptr) {
    std::string text;
    for (size_t i = 0; i < pads.size(); ++i) {
      song.clock(clock);
      Frame f;
      f.pad = pads[i];
      Out o = apply(vblank, f);
      outs.push_back(o);
      if (after) after(i);
      text += (text.empty() ? "" : " ") + touch_text(o);
      ++vblank;
      ++clock;
    }
    return text;
  }
};

struct Buttons : testing::Test {
  void SetUp() override { song_fixture::fresh_layer(); }
  void TearDown() override { song_fixture::fresh_layer(); }
};

TEST_F(Buttons, TapHeldThreeFramesTouchesTwo) {
  Song song("KZ2J");
  song.tap(540, 600, 100, 80);
  Frames run{song, 1000, 597};
  EXPECT_EQ(run.frames({kSouth, kSouth, kSouth, 0, 0}), "100,80 100,80 - - -");
  EXPECT_TRUE(ryx::tap_mode_used());
}

TEST_F(Buttons, RepressLiftsTheStylusForOneFrame) {
  Song song("KZ2J");
  u32 a = song.tap(540, 600, 50, 50);
  song.tap(544, 604, 150, 150);
  Frames run{song, 1000, 597};
  // the game judges the first note at the first touch
  std::string t = run.frames({kSouth, kSouth | kEast, kSouth | kEast, kSouth | kEast, 0},
                             [&](size_t i) { song.state(a, kDone); });
  EXPECT_EQ(t, "50,50 - 150,150 150,150 -");
}

TEST_F(Buttons, SliderFollowsTheBallBackAndForth) {
  Song song("KZ2J");
  song.slider(540, 600, {{10, 21}, {20, 21}, {30, 21}, {40, 21}}, 2);
  Frames run{song, 1000, 596};
  std::vector<u32> held(14, kSouth);
  // pressed 3 frames before its hit frame: on the first point until then;
  // two passes of four points, then the slider is over and the stylus up
  EXPECT_EQ(run.frames(held), "10,21 10,21 10,21 10,21 20,21 30,21 40,21 40,21 30,21 20,21 10,21 10,21 - -");
  ryx::SongView const& v = ryx::song_view();
  EXPECT_EQ(v.valid, 1);
  EXPECT_EQ(v.kind, 1);
  EXPECT_EQ(v.start, 600);
  EXPECT_EQ(v.end, 608);
}

TEST_F(Buttons, SliderReleasedLiftsTheStylus) {
  Song song("KZ2J");
  song.slider(540, 600, {{10, 21}, {20, 21}, {30, 21}, {40, 21}}, 2);
  Frames run{song, 1000, 599};
  EXPECT_EQ(run.frames({kSouth, kSouth, kSouth, 0, 0}), "10,21 20,21 30,21 - -");
}

TEST_F(Buttons, TouchesStayOnTheLowerScreen) {
  // note positions and ball points beyond the screen clamp to 0..255 x 0..191
  Song song("KZ2J");
  u32 a = song.tap(540, 600, 300, -7);
  song.slider(540, 604, {{-40, 200}, {400, 300}}, 1);
  Frames run{song, 1000, 599};
  EXPECT_EQ(run.frames({kSouth, 0, 0}, [&](size_t i) { song.state(a, kDone); }), "255,0 255,0 -");
  EXPECT_EQ(run.frames({kSouth, kSouth, kSouth}), "0,191 0,191 255,191");
}

TEST_F(Buttons, SliderPathLeavingMainRamEndsTheSlider) {
  Song song("KZ2J");
  u32 s = song.slider(540, 600, {{10, 21}, {20, 21}, {30, 21}, {40, 21}}, 1);
  // the path's third point lies past the end of main RAM
  put32(song.t(s) + 64, 0x023FFFF8);
  Frames run{song, 1000, 599};
  EXPECT_EQ(run.frames({kSouth, kSouth, kSouth, kSouth}).substr(0, 4), "0,0 ");
  // frame 602 reads index 2 at 0x02400000: no point, the slider is dropped
  EXPECT_FALSE(run.outs[2].touch);
  EXPECT_FALSE(run.outs[3].touch);
}

TEST_F(Buttons, SliderOfBadLengthIsATap) {
  for (u32 length : {0u, 4097u}) {
    song_fixture::fresh_layer();
    Song s2("KZ2J");
    u32 n = s2.slider(540, 600, {{10, 21}, {20, 21}}, 1);
    put32(s2.t(n) + 68, length);
    Frames run{s2, 1000, 599};
    // no slider to follow: a plain two-frame tap at the note
    EXPECT_EQ(run.frames({kSouth, kSouth, kSouth}), "10,21 10,21 -") << length;
  }
}

// A spinner of 120 frames asking 6 turns: 3 turns a second, at most 0.075
// turn a frame; a press gives 1/30 turn of energy decaying by 0.9715.
TEST_F(Buttons, SpinnerCirclesWithDecayingEnergy) {
  Song song("KZ2J");
  u32 sp = song.spinner(640, 800, 128, 96, 120, 6);
  Frames run{song, 1000, 700};
  std::vector<u32> pads(100, 0);
  pads[0] = kSouth;
  run.frames(pads);
  EXPECT_EQ(touch_text(run.outs[0]), "167,104");
  EXPECT_EQ(touch_text(run.outs[1]), "165,112");
  EXPECT_EQ(touch_text(run.outs[2]), "161,119");
  int touching = 0;
  for (Out const& o : run.outs) {
    if (!o.touch) continue;
    ++touching;
    EXPECT_NEAR(std::hypot(o.x - 128, o.y - 96), 40, 1.0);
  }
  EXPECT_EQ(touching, 79);  // until the energy falls below 1/300
  for (size_t i = 79; i < run.outs.size(); ++i) EXPECT_FALSE(run.outs[i].touch);
  ryx::SongView const& v = ryx::song_view();
  EXPECT_EQ(v.note, sp);
  EXPECT_EQ(v.kind, 2);
  EXPECT_EQ(v.start, 680);
  EXPECT_EQ(v.end, 800);
}

TEST_F(Buttons, SpinnerStepIsLimited) {
  Song song("KZ2J");
  song.spinner(640, 800, 128, 96, 120, 6);
  Frames run{song, 1000, 700};
  // four buttons at once: energy 4/30, capped at 0.13333, the step at 0.075
  run.frames({kSouth | kEast | 4 | 8, kSouth | kEast | 4 | 8});
  double a0 = std::atan2(run.outs[0].y - 96, run.outs[0].x - 128) / (2 * M_PI);
  double a1 = std::atan2(run.outs[1].y - 96, run.outs[1].x - 128) / (2 * M_PI);
  EXPECT_NEAR(a0, 0.075, 0.005);
  EXPECT_NEAR(a1 - a0, 0.075, 0.008);
}

TEST_F(Buttons, SpinnerOverIsDropped) {
  Song song("KZ2J");
  song.spinner(640, 800, 128, 96, 120, 6);
  Frames run{song, 1000, 797};
  EXPECT_EQ(run.frames({kSouth, 0, 0, 0, 0}).substr(0, 8), "167,104 ");
  EXPECT_TRUE(run.outs[2].touch);   // clock 799
  EXPECT_FALSE(run.outs[3].touch);  // clock 800: the spinner's end
  EXPECT_FALSE(run.outs[4].touch);
}

// The left stick from the pad source: circled at 0.05 turn a frame the
// stylus goes round at 0.075; at 0.1 a frame it is held to 0.13333.
double g_stick_turns = 0;
double g_stick_step = 0;
int circling_pad(ryx::PadAxes* out, int max) {
  out[0].left_x = static_cast<i32>(std::lround(32000 * std::cos(2 * M_PI * g_stick_turns)));
  out[0].left_y = static_cast<i32>(std::lround(32000 * std::sin(2 * M_PI * g_stick_turns)));
  g_stick_turns += g_stick_step;
  return 1;
}

TEST_F(Buttons, StickCirclesTheSpinner) {
  g_cfg.window = 1;
  ryx::set_pad_source_for_tests(circling_pad);
  for (auto [step, expect] : {std::pair{0.05, 0.075}, {0.1, 0.13333}}) {
    Song song("KZ2J");
    ryx::buttons_reset_for_tests();
    song.spinner(640, 800, 128, 96, 120, 24);  // 12 turns a second: limit 0.13333
    g_stick_turns = 0;
    g_stick_step = step;
    Frames run{song, 1000, 700};
    run.frames(std::vector<u32>(6, 0));
    EXPECT_FALSE(run.outs[0].touch);  // the first frame has no previous angle
    for (size_t i = 2; i < run.outs.size(); ++i) {
      double a = std::atan2(run.outs[i].y - 96, run.outs[i].x - 128);
      double b = std::atan2(run.outs[i - 1].y - 96, run.outs[i - 1].x - 128);
      double d = (a - b) / (2 * M_PI);
      d -= std::round(d);
      EXPECT_NEAR(d, expect, 0.01) << "step " << step << " frame " << i;
    }
    EXPECT_TRUE(ryx::tap_mode_used());
  }
  g_cfg.window = 0;
}

// Triggers count as hits on spinners, on above 0.6 and off below 0.35.
i32 g_trigger = 0;
int trigger_pad(ryx::PadAxes* out, int max) {
  out[0] = ryx::PadAxes{};
  out[0].left_trigger = g_trigger;
  return 1;
}

TEST_F(Buttons, TriggersWithHysteresis) {
  Song song("KZ2J");
  g_cfg.window = 1;
  g_cfg.ports["buttons-log"] = "";
  ryx::buttons_options();
  ryx::set_pad_source_for_tests(trigger_pad);
  song.spinner(640, 800, 128, 96, 120, 6);
  Frames run{song, 1000, 700};
  testing::internal::CaptureStderr();
  for (i32 v : {0, 21000, 15000, 21000, 10000, 21000}) {  // 0, 0.64, 0.46, 0.64, 0.31, 0.64
    g_trigger = v;
    run.frames({0});
  }
  std::string log = testing::internal::GetCapturedStderr();
  size_t presses = 0;
  for (size_t at = 0; (at = log.find("ryx buttons: press at", at)) != std::string::npos; ++at) ++presses;
  EXPECT_EQ(presses, 2u) << log;
  EXPECT_NE(log.find("ryx buttons: press at song frame 702: #1 spinner, time 800 (-98), state 1"),
            std::string::npos)
      << log;
  g_cfg.window = 0;
}

// The same through SDL: a virtual gamepad's left stick circled and its
// left trigger pulled, read from SDL's open gamepads.
TEST_F(Buttons, SdlGamepadsGiveStickAndTriggers) {
  ASSERT_TRUE(sdl_gamepad_init()) << SDL_GetError();
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "virtual pad";
  int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Gamepad* pad = SDL_OpenGamepad(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(pad, nullptr) << SDL_GetError();
  SDL_Joystick* stick = SDL_GameControllerGetJoystick(pad);
  auto set = [&](double turns, Sint16 trigger) {
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX,
                               static_cast<Sint16>(std::lround(32000 * std::cos(2 * M_PI * turns))));
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY,
                               static_cast<Sint16>(std::lround(32000 * std::sin(2 * M_PI * turns))));
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, trigger);
    SDL_GameControllerUpdate();
  };
  g_cfg.window = 1;
  g_cfg.ports["buttons-log"] = "";
  ryx::buttons_options();
  Song song("KZ2J");
  song.spinner(640, 800, 128, 96, 120, 24);
  Frames run(song, 1000, 700);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) {
    set(0.05 * i, i == 3 ? 32767 : -32768);  // the trigger pulled in the fourth frame
    run.frames({0});
  }
  std::string log = testing::internal::GetCapturedStderr();
  for (size_t i = 2; i < run.outs.size(); ++i) {
    double a = std::atan2(run.outs[i].y - 96, run.outs[i].x - 128);
    double b = std::atan2(run.outs[i - 1].y - 96, run.outs[i - 1].x - 128);
    double d = (a - b) / (2 * M_PI);
    d -= std::round(d);
    // 0.075 a frame from the stick, the trigger's press adding its energy
    double energy = i == 3 ? 1.0 / 30 : i == 4 ? 0.9715 / 30 : 0;
    EXPECT_NEAR(d, 0.075 + energy, 0.012) << i;
  }
  EXPECT_NE(log.find("ryx buttons: press at song frame 704: #1 spinner"), std::string::npos) << log;
  g_cfg.window = 0;
  SDL_CloseGamepad(pad);
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(Buttons, KeyboardHitKeys) {
  Song song("KZ2J");
  song.tap(540, 600, 100, 80);
  static bool keyboard[512] = {};
  keyboard[44] = true;  // Space, the default first key
  Frames run{song, 1000, 599};
  song.clock(run.clock);
  Frame f;
  f.keyboard = keyboard;
  Out o = apply(run.vblank, f);
  EXPECT_EQ(touch_text(o), "100,80");
  keyboard[44] = false;
}

TEST_F(Buttons, PadKeysRemovedWhileButtonModePlays) {
  Song song("KZ2J");
  song.tap(540, 600, 100, 80);
  Frames run{song, 1000, 599};
  run.frames({kSouth | (1u << 6) /* Start passes */});
  EXPECT_EQ(run.outs[0].keys, kKeyStart);
  // out of songs the gamepad drives the menus
  song.scene(song.g.scene_map);
  put32(song.object, 0);
  run.frames({kSouth});
  EXPECT_EQ(run.outs[1].keys, kKeyB);
}

TEST_F(Buttons, RealStylusWins) {
  Song song("KZ2J");
  song.tap(540, 600, 100, 80);
  song.clock(599);
  Frame f;
  f.pad = kSouth;
  f.touch = true;
  f.x = 7;
  f.y = 9;
  Out o = apply(1000, f);
  EXPECT_EQ(touch_text(o), "7,9");
  EXPECT_EQ(ryx::song_view().touch_x, 7);
}

TEST_F(Buttons, FrozenClockDropsThePlay) {
  Song song("KZ2J");
  song.slider(540, 600, {{10, 21}, {20, 21}, {30, 21}, {40, 21}}, 4);
  Frames run{song, 1000, 600};
  run.frames({kSouth});
  // paused: the clock stays at 601 while the button is held
  std::string paused;
  for (int i = 0; i < 31; ++i) {
    song.clock(601);
    Frame f;
    f.pad = kSouth;
    Out o = apply(run.vblank++, f);
    paused += touch_text(o) == "-" ? '-' : 'T';
  }
  EXPECT_EQ(paused, std::string(30, 'T') + "-");
  // running again with the button still held: a new press, a new tap
  song.clock(602);
  Frame f;
  f.pad = kSouth;
  EXPECT_EQ(touch_text(apply(run.vblank++, f)), "40,21");
}

TEST_F(Buttons, NoteListGuards) {
  struct Case {
    char const* what;
    std::function<void(Song&)> spoil;
  } const cases[] = {
      {"count 0", [](Song& s) { put32(s.object + s.g.notes_offset + 8, 0); }},
      {"count 2049", [](Song& s) { put32(s.object + s.g.notes_offset + 8, 2049); }},
      {"array outside", [](Song& s) { put32(s.object + s.g.notes_offset, 0x01000000); }},
      {"first note outside", [](Song& s) { put32(s.array, 0x02400000); }},
      {"first note's tag", [](Song& s) { put32(s.list[0], 0x12345678); }},
  };
  for (Case const& c : cases) {
    song_fixture::fresh_layer();
    Song song("KZMJ");  // without the skip tap of a song whose notes are not live
    song.tap(540, 600, 100, 80);
    c.spoil(song);
    EXPECT_FALSE(ryx::song_valid(song.g, song.object)) << c.what;
    Frames run{song, 1000, 599};
    EXPECT_EQ(run.frames({kSouth, kSouth}), "- -") << c.what;
    EXPECT_EQ(ryx::song_object(), 0u) << c.what;
  }
}

TEST_F(Buttons, NoteOutsideMainRamEndsTheWalk) {
  Song song("KZ2J");
  song.tap(540, 600, 100, 80);
  u32 b = song.tap(540, 602, 50, 50);
  song.state(song.list[0], kDone);
  put32(song.array + 4, 0x03000000);  // the second entry points out of main RAM
  Frames run{song, 1000, 599};
  EXPECT_EQ(run.frames({kSouth, 0}), "- -");
  put32(song.array + 4, b);
  EXPECT_EQ(run.frames({kSouth, 0}), "50,50 50,50");
}

TEST_F(Buttons, SongObjectScanEveryThirtyVBlanks) {
  Song song("KZ2J");
  song.tap(540, 600, 100, 80);
  u32 object = song.object;
  // a decoy carrying the tag before the real object fails the test
  put32(song.g.heap_start + 0x40, song.g.song_tag);
  put32(object, 0);
  Frame none;
  apply(100, none);  // scans: nothing
  EXPECT_EQ(ryx::song_object(), 0u);
  put32(object, song.g.song_tag);
  apply(101, none);
  apply(129, none);
  EXPECT_EQ(ryx::song_object(), 0u);
  apply(130, none);
  EXPECT_EQ(ryx::song_object(), object);
  EXPECT_EQ(ryx::song_scan(song.g), object);
  // kept while valid, forgotten once it is not
  apply(131, none);
  EXPECT_EQ(ryx::song_object(), object);
  put32(object + song.g.notes_offset + 8, 0);
  apply(132, none);
  EXPECT_EQ(ryx::song_object(), 0u);
}

TEST_F(Buttons, SkipTapOnSkippableScenes) {
  Song song("VLVE");
  song.tap(540, 600, 100, 80);
  song.scene(song.g.scene_intro);
  Frames run{song, 1000, 0};
  EXPECT_EQ(run.frames({kSouth, kSouth, kSouth, 0, kEast, 0, 0}), "238,183 238,183 - - 238,183 238,183 -");
  EXPECT_EQ(run.outs[0].keys, 0u);
  // a game needing a live note: a song whose first note is not live yet
  song.scene(song.g.scene_song);
  song.state(song.list[0], 0);
  EXPECT_EQ(run.frames({kSouth, 0, 0}), "238,183 238,183 -");
}

TEST_F(Buttons, TapModeUsedClearsAtSongStart) {
  Song song("KZ2J");
  song.tap(540, 600, 100, 80);
  Frames run{song, 1000, 599};
  run.frames({kSouth});
  EXPECT_TRUE(ryx::tap_mode_used());
  song.scene(song.g.scene_results);
  run.frames({0});
  EXPECT_TRUE(ryx::tap_mode_used());
  song.scene(song.g.scene_song);
  run.frames({0});
  EXPECT_FALSE(ryx::tap_mode_used());
}

TEST_F(Buttons, OffLeavesTheInputAlone) {
  Song song("KZ2J");
  song.tap(540, 600, 100, 80);
  ryx::buttons().on = false;
  Frames run{song, 1000, 599};
  EXPECT_EQ(run.frames({kSouth, kSouth}), "- -");
  EXPECT_EQ(run.outs[0].keys, kKeyB);
  EXPECT_EQ(ryx::song_view().valid, 0);
  EXPECT_EQ(ryx::song_view().kind, -1);
}

TEST_F(Buttons, AutomaticPresses) {
  Song song("KZ2J");
  g_cfg.ports["buttons-auto"] = "2";
  ryx::buttons_options();
  u32 a = song.tap(540, 600, 100, 80);
  Frames run{song, 1000, 598};
  // pressed at frame 602 (hit + 2), whatever the pad does
  EXPECT_EQ(run.frames({kSouth, kSouth, 0, 0, 0, 0},
                       [&](size_t i) {
                         if (run.outs[i].touch) song.state(a, kDone);
                       }),
            "- - - 100,80 100,80 -");
}

TEST_F(Buttons, NoteEndsCombo) {
  Song song("KZ2J");
  std::vector<u32> n;
  for (u8 number : {1, 2, 3, 1, 2}) n.push_back(song.tap(540, 600, 100, 80, number));
  apply(1000, Frame{});  // finds the song
  EXPECT_FALSE(ryx::note_ends_combo(n[1]));
  EXPECT_TRUE(ryx::note_ends_combo(n[2]));
  EXPECT_TRUE(ryx::note_ends_combo(n[4]));
  EXPECT_FALSE(ryx::note_ends_combo(0x02000000));
  put32(song.array + 12, 0x02400000);  // the entry after n[2] leaves main RAM
  EXPECT_FALSE(ryx::note_ends_combo(n[2]));
}

TEST(ButtonOptions, PortKeys) {
  struct Case {
    std::map<std::string, std::string> ports;
    bool on;
    std::vector<i32> keys;
    char const* log;
  } const cases[] = {
      {{}, false, {44, 0, 0, 0}, ""},
      {{{"buttons", "off"}}, false, {44, 0, 0, 0}, ""},
      {{{"buttons", ""}}, true, {44, 0, 0, 0}, "ryx buttons: on\n"},
      {{{"buttons", "yes"}}, true, {44, 0, 0, 0}, "ryx buttons: on\n"},
      {{{"buttons-auto", "3"}}, true, {44, 0, 0, 0}, "ryx buttons: on (buttons-auto)\n"},
      {{{"button-keys", "A,B,Nokey,C,D"}},
       false,
       {SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D},
       "ryx buttons: no key Nokey\n"},
      {{{"button-keys", "Space,Return,A,B,C"}},
       false,
       {SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN, SDL_SCANCODE_A, SDL_SCANCODE_B},
       ""},
      {{{"button-keys", ""}}, false, {0, 0, 0, 0}, "ryx buttons: no key \n"},
  };
  for (Case const& c : cases) {
    g_cfg = NdsConfig{};
    g_cfg.ports = c.ports;
    ryx::buttons() = ryx::ButtonSettings{};
    testing::internal::CaptureStderr();
    ryx::buttons_options();
    std::string log = testing::internal::GetCapturedStderr();
    ryx::ButtonSettings const& b = ryx::buttons();
    EXPECT_EQ(b.on, c.on);
    EXPECT_EQ(std::vector<i32>(b.key, b.key + 4), c.keys);
    // the log's lines end with their text
    std::string tail = log.empty() ? "" : log.substr(log.find("ryx"));
    EXPECT_EQ(tail, c.log);
  }
  g_cfg = NdsConfig{};
  ryx::buttons() = ryx::ButtonSettings{};
  ryx::buttons_options();
}

TEST_F(Buttons, DebugPokes) {
  g_cfg.ports["poke"] = "02100000:7@1005,zz,02100001:300@1006,05000000:1@1005,02100002:9";
  ryx::buttons_reset_for_tests();
  std::memset(g_main + 0x100000, 0, 4);
  testing::internal::CaptureStderr();
  for (u64 v = 1004; v <= 1007; ++v) ryx::debug_pokes(v);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_main[0x100000], 7);
  EXPECT_EQ(g_main[0x100001], 300 & 0xFF);
  EXPECT_EQ(g_main[0x100002], 0);
  EXPECT_NE(log.find("ryx: poke 02100000 = 7\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ryx: poke 02100001 = 44\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("05000000"), std::string::npos) << log;
}

TEST_F(Buttons, ChannelLog) {
  Song song("KZ2J");
  song.clock(1234);
  sound_reset();
  // channel 0: PCM16 looped from 02100000, loop start 64 and 128 more bytes;
  // channel 6: a one-shot PSG tone; channel 3 is set up but off
  sound_write(0x04000404, 0x02100000, 4);
  sound_write(0x0400040A, 16, 2);
  sound_write(0x0400040C, 32, 4);
  sound_write(0x04000400, 1u << 31 | 1u << 29 | 1u << 27, 4);
  sound_write(0x04000460, 1u << 31 | 3u << 29 | 2u << 27, 4);
  sound_write(0x04000434, 0x02200000, 4);
  g_cfg.ports["channel-log"] = "";
  testing::internal::CaptureStderr();
  ryx::debug_pokes(599);
  ryx::debug_pokes(600);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("599"), std::string::npos);
  EXPECT_NE(log.find("ryx: channels at song frame 1234: 0:pcm16,L 02100000+C0 6:psg,1 00000000+0\n"),
            std::string::npos)
      << log;
  sound_reset();
}

}  // namespace
