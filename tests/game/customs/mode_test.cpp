// Customs mode's processes: the three argument vectors, the checks before a
// start, the start save's first boot with its watch and its bound, and
// playing again from the map without a new process.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/display.h"
#include "game/customs/ryx_customs_inner.h"
#include "mode_fixture.h"
#include "platform/sdl3_process.h"

using namespace game_files;
using namespace customs_test;

namespace {

// Checks which processes customs mode starts, with which arguments, and when it must start none. A
// fake runner writes its arguments to the record file, which the tests read back through runs; no
// record file means nothing was started. A launch passes its checks, gets a start save from a
// first-boot child if there is none, copies it to session.sav and starts the new process. Frames
// have to run for the end or the time limit of a first boot to be acted on. g_cfg.vblanks tells
// what becomes of the current run: 0 lets it go on, 1 ends it at the next frame.
class Processes : public CustomsMode {
 protected:
  // The vector with the folders written as <customs> and <program>.
  std::vector<std::string> named(std::vector<std::string> args) {
    // Paths that differ from machine to machine become fixed words, so whole vectors can be
    // compared. The search starts over after each replacement and ends because the word put in
    // does not contain the folder's path.
    for (std::string& a : args) {
      if (a == program_path()) a = "<program>";
      for (size_t at; (at = a.find(folder)) != std::string::npos;) a.replace(at, folder.size(), "<customs>");
    }
    return args;
  }
};

// The hard chart comes before the easy one, against alphabetical order, so the expected
// --replace-file pairs also show that the order of the ini is kept.
constexpr char kSong[] =
    "title=My Song\nstage=SS05\nstage_index=4\nfile=data/seq/SS05_hard.seq_\nfile=data/seq/SS05_easy.seq_\n";

TEST_F(Processes, ArgumentVectors) {
  add("SS05_Song", kSong);
  add("Bare", "title=Bare\nstage=SS01\n");
  g_cfg.rom = "/games/VLVE.nds";
  g_cfg.out = "/data/out";
  g_cfg.save = "/data/RYX.sav";
  // The fixture's entry for the fake runner is taken out because the expected vectors begin with
  // program_path().
  g_cfg.ports.erase("customs-test-runner");
  // a campaign run's options: which are forwarded, and how
  for (auto const& [k, v] : std::map<std::string, std::string>{{"poke", "02000000:1@5"},
                                                               {"buttons", ""},
                                                               {"offset", "3"},
                                                               {"autoplay", "2"},
                                                               {"replay", "r.bin"},
                                                               {"difficulty", "x"},
                                                               {"tex-pack", "/p"}})
    g_cfg.ports[k] = v;
  // Sorted by name, not in the order set above. An empty value gives the bare name without "=".
  // The options autoplay=2, replay and difficulty=x are absent: difficulty and autoplay of a
  // launch come from the arguments of launch_args.
  std::vector<std::string> const forwarded = {"--port", "buttons",           "--port", "offset=3",
                                              "--port", "poke=02000000:1@5", "--port", "tex-pack=/p"};
  // Positions matter to the checks below: the save path is entry 4 and "custom=" is entry 10,
  // counted from 0.
  auto const head = [](char letter) {
    return std::vector<std::string>{"<program>",
                                    "/games/VLVE.nds",
                                    "--window",
                                    "--save",
                                    "<customs>/session.sav",
                                    "--out",
                                    "/data/out",
                                    "--port",
                                    "customs-dir=<customs>",
                                    "--port",
                                    "custom=SS05_Song",
                                    "--port",
                                    std::string("difficulty=") + letter,
                                    "--port",
                                    "campaign-save=/data/RYX.sav"};
  };
  // Left of "=" stands the cartridge path as the ini has it; right of it the custom's own file,
  // whose name is that path with each "/" written as "__".
  std::vector<std::string> const files = {
      "--replace-file", "data/seq/SS05_hard.seq_=<customs>/SS05_Song/files/data__seq__SS05_hard.seq_",
      "--replace-file", "data/seq/SS05_easy.seq_=<customs>/SS05_Song/files/data__seq__SS05_easy.seq_"};
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto const& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };

  EXPECT_EQ(named(ryx::launch_args(*find("SS05_Song"), 'h', false)), join({head('h'), files, forwarded}));
  // The autoplay entry stands between the head and the file entries, and is left out altogether
  // when autoplay is false.
  EXPECT_EQ(named(ryx::launch_args(*find("SS05_Song"), 'e', true)),
            join({head('e'), {"--port", "autoplay=1"}, files, forwarded}));
  std::vector<std::string> bare = named(ryx::launch_args(*find("Bare"), 'n', false));
  // The first ten entries, up to the "--port" before "custom=", are taken from the result itself,
  // so this compares what follows: the custom, its difficulty, the campaign save, then the
  // forwarded options directly.
  EXPECT_EQ(bare, join({{bare.begin(), bare.begin() + 10},
                        {"custom=Bare", "--port", "difficulty=n", "--port", "campaign-save=/data/RYX.sav"},
                        forwarded}))
      << "no file entries: no --replace-file";
  DisplaySettings full;
  full.fullscreen = true;
  display_change(full);
  EXPECT_EQ(named(ryx::launch_args(*find("SS05_Song"), 'h', true)),
            join({head('h'), {"--fullscreen", "--port", "autoplay=1"}, files, forwarded}));
  // Entries 0 to 6 are the program, the cartridge, --window, and --save and --out with their
  // values, so 7 is the first place after them.
  EXPECT_EQ(named(ryx::campaign_args()).at(7), "--fullscreen");
  // Back to the default settings, since the vectors below expect no --fullscreen.
  display_change(DisplaySettings{});

  // The first boot gets a save and an output folder of its own and none of the campaign's options.
  // The 9000 VBlanks bound it from inside, apart from the ten-minute limit kept by the process
  // that started it.
  EXPECT_EQ(named(ryx::first_boot_args()),
            (std::vector<std::string>{"<program>", "/games/VLVE.nds", "--save", "<customs>/pristine.sav",
                                      "--out", "<customs>/first-boot", "--vblanks", "9000", "--no-dump",
                                      "--port", "customs-first-boot"}));

  // in customs mode: the campaign save comes from the option and goes on;
  // back to the campaign keeps customs-dir and drops poke
  g_cfg.ports["custom"] = "SS05_Song";
  g_cfg.ports["campaign-save"] = "/data/RYX.sav";
  // The current save is now the session's. Were it taken for the campaign's, the vectors below
  // would carry it as campaign-save or after --save, and the comparison would fail.
  g_cfg.save = "<customs>/session.sav";
  ryx::set_custom_playing(find("SS05_Song"));
  EXPECT_EQ(named(ryx::launch_args(*find("SS05_Song"), 'h', false)), join({head('h'), files, forwarded}));
  EXPECT_EQ(
      named(ryx::campaign_args()),
      (std::vector<std::string>{"<program>", "/games/VLVE.nds", "--window", "--save", "/data/RYX.sav",
                                "--out", "/data/out", "--port", "buttons", "--port", "customs-dir=<customs>",
                                "--port", "offset=3", "--port", "tex-pack=/p"}));
}

TEST_F(Processes, WhatStopsALaunchBeforeAnyStart) {
  // With a start save present a launch needs no first boot, so a record file could only come from
  // the launch itself.
  pristine("start save");
  // The only replacement file there is: an entry for SS01_hard.seq_ finds it, one for
  // SS01_easy.seq_ is reported as missing.
  write_text(folder + "/ok/files/data__seq__SS01_hard.seq_", "chart");
  struct Case {
    char const* ini;
    char const* reason;  // empty: nothing stops it
  };
  // A path with "=" is refused, as "=" parts path and file in --replace-file. A control character
  // appears escaped in the message: the tab becomes \x09. Stage indexes run from 0 to 18, so 19 is
  // the first one too high.
  Case const cases[] = {
      {"stage_index=0\nfile=data/seq/SS01_hard.seq_\n", ""},
      {"stage_index=0\nfile=data/seq/x=y\n", "its file entry \"data/seq/x=y\" is not a cartridge path"},
      {"stage_index=0\nfile=data/seq/a\tb\n", "its file entry \"data/seq/a\\x09b\" is not a cartridge path"},
      {"stage_index=0\nfile=/etc/passwd\n", "its file entry \"/etc/passwd\" is not a cartridge path"},
      {"stage_index=0\nfile=data/../../x\n", "its file entry \"data/../../x\" is not a cartridge path"},
      {"stage_index=0\nfile=..\n", "its file entry \"..\" is not a cartridge path"},
      {"stage_index=0\nfile=data/seq/SS01_easy.seq_\n", "is missing"},
      {"stage_index=19\n", "its stage_index 19 is not one of the game's 19 stages"},
      {"stage_index=-1\n", "its stage_index -1 is not one of the game's 19 stages"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.ini);
    std::remove(record.c_str());
    add("ok", std::string("title=T\n") + c.ini);
    std::string const why = ryx::launch_problem(*find("ok"));
    // The good case is not launched here: its launch would leave a session.sav, and the cases
    // after it check that there is none.
    if (!*c.reason) {
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    testing::internal::CaptureStderr();
    // The launch makes the same check itself and puts the custom's title before the reason.
    ryx::customs_launch(*find("ok"), 'h', false);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ryx::customs_prepare_error(), "T: " + why);
    EXPECT_NE(log.find("ryx customs: Customs could not start: T: "), std::string::npos) << log;
    EXPECT_FALSE(exists(folder + "/session.sav")) << "nothing was copied";
    EXPECT_FALSE(exists(record)) << "nothing was started";
    EXPECT_EQ(g_cfg.vblanks, 0u) << "the run goes on";
  }
  // the good one starts and this run ends; the error line is gone
  add("ok", std::string("title=T\n") + cases[0].ini);
  ryx::customs_launch(*find("ok"), 'h', false);
  EXPECT_EQ(ryx::customs_prepare_error(), "");
  EXPECT_EQ(read_file(folder + "/session.sav"), read_file(folder + "/pristine.sav"));
  ASSERT_EQ(runs(1).size(), 1u);
  EXPECT_EQ(g_cfg.vblanks, 1u) << "a run without a window ends at the next frame";
}

TEST_F(Processes, TheFirstBootMakesTheStartSaveThenTheLastAskedLaunchStarts) {
  add("a", "title=A\nstage_index=1\n");
  add("b", "title=B\nstage_index=2\ndifficulties=eh\n");
  pristine("");  // an empty start save counts as none
  setenv("FAKE_RUNNER_SAVE", "made by the first boot", 1);
  setenv("FAKE_RUNNER_LINE", "[ 1911:192 -] ryx customs: first boot: the main menu at VBlank 1911", 1);
  // Keeps the child alive after its save is written, which leaves time to ask for the second
  // launch while the first boot still runs.
  setenv("FAKE_RUNNER_SLEEP", "1", 1);
  testing::internal::CaptureStderr();
  ryx::customs_launch(*find("a"), 'h', false);
  EXPECT_TRUE(ryx::customs_preparing());
  // the child writes its save before it ends: a launch asked meanwhile
  // still only replaces the pending one
  for (int k = 0; k < 2000 && read_file(folder + "/pristine.sav").empty(); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ryx::customs_preparing()) << "the first boot sleeps a second after writing its save";
  ryx::customs_launch(*find("b"), 'n', true);  // replaces the pending launch
  u64 v = 100;
  until_prepared(v);
  std::string log = testing::internal::GetCapturedStderr();
  // One line for two launches: the second did not begin another first boot.
  EXPECT_EQ(count_of(log, "making the start save"), 1) << log;
  EXPECT_NE(log.find("ryx customs: the start save made: " + folder + "/pristine.sav"), std::string::npos)
      << log;
  auto r = runs(2);
  ASSERT_EQ(r.size(), 2u) << "one first boot and one launch";
  EXPECT_EQ(r[0].at(1), g_cfg.rom);
  EXPECT_EQ(r[0].back(), "customs-first-boot");
  EXPECT_NE(std::find(r[1].begin(), r[1].end(), "custom=b"), r[1].end());
  // Counting e as 0, n as 1 and h as 2, both e and h are one step from n; the easier one wins the
  // tie.
  EXPECT_NE(std::find(r[1].begin(), r[1].end(), "difficulty=e"), r[1].end())
      << "b has no n: e is nearest first";
  EXPECT_NE(std::find(r[1].begin(), r[1].end(), "autoplay=1"), r[1].end());
  EXPECT_EQ(read_file(folder + "/first-boot/first-boot.log").empty(), false);
  EXPECT_EQ(g_cfg.vblanks, 1u);
}

TEST_F(Processes, AFirstBootThatFailsLeavesNoStartSave) {
  add("a", "title=A\n");
  struct Case {
    char const* exit_code;
    char const* save;  // null: none written
    char const* line;
  };
  // A first boot counts only with exit code 0, a save that is not empty and the main menu line in
  // its output. Each case breaks one of these and keeps the others.
  Case const cases[] = {
      {"3", "bytes", "first boot: the main menu at VBlank 9"},
      {"0", nullptr, "first boot: the main menu at VBlank 9"},
      {"0", "", "first boot: the main menu at VBlank 9"},
      {"0", "bytes", "first boot: no main menu by VBlank 7001 (scene 020B3D3C): giving up"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.exit_code) + " " + (c.save ? c.save : "(none)") + " " + c.line);
    // The record of the case before would otherwise satisfy runs(1) at once.
    std::remove(record.c_str());
    setenv("FAKE_RUNNER_EXIT", c.exit_code, 1);
    setenv("FAKE_RUNNER_LINE", c.line, 1);
    if (c.save)
      setenv("FAKE_RUNNER_SAVE", c.save, 1);
    else
      unsetenv("FAKE_RUNNER_SAVE");
    ryx::customs_launch(*find("a"), 'h', false);
    u64 v = 0;
    until_prepared(v);
    // This holds even where the child wrote bytes: a file left behind would pass for a start save
    // at the next launch.
    EXPECT_FALSE(exists(folder + "/pristine.sav"));
    EXPECT_EQ(ryx::customs_prepare_error(), "the game's first boot did not make a save (its log: " + folder +
                                                "/first-boot/first-boot.log)");
    EXPECT_EQ(runs(1).size(), 1u) << "nothing launched";
    EXPECT_EQ(g_cfg.vblanks, 0u);
  }
}

// In nanoseconds. It lives outside the test so that the clock's lambda can read it without a
// capture.
u64 g_fake_now = 0;

TEST_F(Processes, AFirstBootIsStoppedAfterTenMinutes) {
  add("a", "title=A\n");
  // Longer than the 20 seconds until_prepared waits, so the test passes only if the child is
  // stopped, not if it ends by itself.
  setenv("FAKE_RUNNER_SLEEP", "30", 1);
  ryx::set_customs_clock_for_tests([] { return g_fake_now; });
  g_fake_now = 1000;
  ryx::customs_launch(*find("a"), 'h', false);
  ASSERT_TRUE(ryx::customs_preparing());
  testing::internal::CaptureStderr();
  // 599 seconds after the launch the child may still run; one second more makes exactly 600, and
  // that already stops it.
  g_fake_now += 599ull * 1000000000ull;
  frame(1);
  EXPECT_TRUE(ryx::customs_preparing());
  g_fake_now += 1000000000ull;
  frame(2);
  u64 v = 3;
  until_prepared(v);
  std::string log = testing::internal::GetCapturedStderr();
  ryx::set_customs_clock_for_tests(nullptr);
  // Several frames may pass between the limit and the child's end, yet the line is logged once.
  EXPECT_EQ(count_of(log, "ryx customs: the game's first boot still runs after 10 minutes: stopped"), 1)
      << log;
  EXPECT_EQ(ryx::customs_prepare_error(), "the game's first boot did not end within 10 minutes (its log: " +
                                              folder + "/first-boot/first-boot.log)");
  EXPECT_FALSE(exists(folder + "/pristine.sav"));
}

TEST_F(Processes, NoFirstBootKnownStartsNothing) {
  add("a", "title=A\n");
  // Zero means that no first boot is known. The change reaches the customs code because SetUp
  // handed it a pointer to g.
  g.give_up_at = 0;
  ryx::customs_launch(*find("a"), 'h', false);
  EXPECT_FALSE(ryx::customs_preparing());
  EXPECT_EQ(ryx::customs_prepare_error(), "no first boot known for this game");
  EXPECT_FALSE(exists(record));
}

TEST_F(Processes, MakeStartSaveWithAStartSaveDoesNothing) {
  pristine("made before");
  g_cfg.ports["customs-make-start-save"] = "";
  ryx::customs_init();
  EXPECT_FALSE(ryx::customs_preparing());
  EXPECT_EQ(g_cfg.vblanks, 0u);
  EXPECT_FALSE(exists(record));
}

TEST_F(Processes, TheSameCustomOnTheMapPlaysAgainWithoutANewProcess) {
  add("a", "title=A\ndifficulties=enx\n");
  pristine("start save");
  g_cfg.ports["custom"] = "a";
  g_cfg.ports["campaign-save"] = "/data/RYX.sav";
  testing::internal::CaptureStderr();
  ryx::customs_init();
  // the boot route still runs: a new process
  scene(g.scene_map);
  // Being on the map with the same custom is not enough: while the boot route still supplies the
  // input, a new process is started.
  ryx::customs_launch(*find("a"), 'x', false);
  EXPECT_EQ(runs(1).size(), 1u);
  // once it is over, on the map: the route from the map
  std::remove(record.c_str());
  // Undoes the end that the launch above asked for, so that the check for 0 below speaks of the
  // second launch alone.
  g_cfg.vblanks = 0;
  frame(g.route_end + 100);
  ASSERT_FALSE(ryx::customs_autopilot());
  ryx::customs_launch(*find("a"), 'h', true);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ryx customs: A again (Normal, autoplay), from the map"), std::string::npos) << log;
  // Asked for h, which a does not offer; n and x are equally near, and the easier one is taken.
  EXPECT_EQ(ryx::custom_difficulty(), 'n');
  EXPECT_TRUE(ryx::customs_autopilot());
  EXPECT_EQ(ryx::autoplay(), 1);
  EXPECT_FALSE(exists(record));
  EXPECT_EQ(g_cfg.vblanks, 0u);
  // another custom on the map is a new process
  add("b", "title=B\n");
  // Looked up again because add has loaded the catalogue anew.
  ryx::set_custom_playing(find("a"));
  ryx::customs_launch(*find("b"), 'h', false);
  EXPECT_EQ(runs(1).size(), 1u);
}

TEST_F(Processes, BackToCampaignNeedsACampaignSave) {
  add("a", "title=A\n");
  ryx::customs_back_to_campaign();  // a campaign run: nothing
  EXPECT_FALSE(exists(record));
  // The fixture has set g_cfg.save, but while a custom plays that is not taken for the campaign's
  // save; only the campaign-save option counts.
  ryx::set_custom_playing(find("a"));
  testing::internal::CaptureStderr();
  ryx::customs_back_to_campaign();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("no campaign save (campaign-save) to go back to"), std::string::npos) << log;
  EXPECT_FALSE(exists(record));
  g_cfg.ports["campaign-save"] = root + "RYX.sav";
  ryx::customs_back_to_campaign();
  auto r = runs(1);
  ASSERT_EQ(r.size(), 1u);
  // Entry 4 is the value after --save.
  EXPECT_EQ(r[0].at(4), root + "RYX.sav");
  EXPECT_TRUE(exists(g_cfg.out + "/RYX.log"));
  EXPECT_EQ(g_cfg.vblanks, 1u);
}

TEST_F(Processes, ACustomOutsideTheStageListIsACampaignRun) {
  // The index is checked at the start of a run too, not just before a launch; here it does not end
  // the run but leaves it without a custom and without autopilot. The log names the custom by its
  // id, where launch errors use the title.
  add("far", "title=Far\nstage_index=40\n");
  g_cfg.ports["custom"] = "far";
  testing::internal::CaptureStderr();
  ryx::customs_init();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ryx::custom_playing(), nullptr);
  EXPECT_FALSE(ryx::customs_autopilot());
  EXPECT_NE(log.find("ryx customs: far has stage_index 40, not one of the 19 stages of RYX: a campaign run"),
            std::string::npos)
      << log;
}

}  // namespace
