// The skins folder, the list, HD ring folders, the choice's pack folders and
// the options. This file's tests run first in the binary: the first
// skins_apply of the process is checked here.
#include <gtest/gtest.h>
#include <unistd.h>

#include "game/core/ryx_paths.h"
#include "game/skins/ryx_skin_osu.h"
#include "game/skins/ryx_skins.h"
#include "machine/config.h"
#include "skin_fixture.h"

using namespace skintest;

namespace {

// Holds one entry for each call of the sink, so a call with an empty list can be told from no call
// at all.
std::vector<std::vector<std::string>> g_sent;
void record(std::vector<std::string> const& folders) { g_sent.push_back(folders); }

fs::path beside_program() { return fs::path(STAGEHAND_BIN_DIR) / "skins"; }

}  // namespace

TEST(SkinsApply, FirstChoiceThenEveryTime) {
  // A skins folder beside the program is preferred to the one beside the dump, so if it existed
  // the temporary folders below would be ignored.
  ASSERT_FALSE(fs::exists(beside_program()));
  TempDir tmp;
  g_cfg.rom = (tmp / "game.nds").string();
  g_cfg.ports.clear();
  // There is no _hd-rings-thin here on purpose: the step with rings 2 needs a choice whose folder
  // is absent.
  for (char const* d : {"a", "_hd-rings", "_hd-rings-thinner"}) fs::create_directories(tmp / "skins" / d);
  write_text(tmp / "skins" / "file", "not a skin");
  std::string const skins = (tmp / "skins").string();
  ryx::skins_set_pack_sink(record);
  g_sent.clear();
  ryx::skin() = {};

  ryx::skins_apply();  // nothing chosen yet: the display keeps its packs
  EXPECT_TRUE(g_sent.empty());

  struct Step {
    std::string name;
    int rings;
    std::vector<std::string> sent;
  };
  // The order matters. The first step makes a real choice, after which choosing nothing sends an
  // empty list, where the call above sent nothing. The skin's folder comes before the ring folder.
  // Rings 2 has no folder here and adds none, and a plain file counts as a missing skin.
  Step const steps[] = {
      {"a", 0, {skins + "/a"}},
      {"", 0, {}},
      {"", 1, {skins + "/_hd-rings"}},
      {"a", 3, {skins + "/a", skins + "/_hd-rings-thinner"}},
      {"a", 2, {skins + "/a"}},
      {"missing", 1, {skins + "/_hd-rings"}},
      {"file", 0, {}},
  };
  for (Step const& s : steps) {
    ryx::skin().name = s.name;
    ryx::skin().hd_rings = s.rings;
    testing::internal::CaptureStderr();
    ryx::skins_apply();
    std::string const log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(g_sent.empty());
    EXPECT_EQ(g_sent.back(), s.sent) << s.name << " " << s.rings;
    bool const missing = s.name == "missing" || s.name == "file";
    // Checks both ways: the message has to appear for the two missing names and must not appear
    // for the others.
    EXPECT_EQ(log.find("ryx skins: no skin " + s.name + " in " + skins) != std::string::npos, missing) << log;
  }
  // explicit texture packs win over any choice
  g_cfg.ports["tex-pack"] = "packs";
  // The number of calls is compared, not the last list, because the sink must not be called at
  // all.
  size_t const before = g_sent.size();
  ryx::skin().name = "a";
  ryx::skins_apply();
  EXPECT_EQ(g_sent.size(), before);
  g_cfg.ports.clear();
  ryx::skin() = {};
  ryx::skins_set_pack_sink(nullptr);
}

TEST(SkinsFolder, BesideTheProgramElseBesideTheDump) {
  TempDir tmp;
  ryx::set_exe_dir_for_tests((tmp / "program").string() + "/");
  g_cfg.rom = (tmp / "dumps" / "game.nds").string();
  std::string const program = (tmp / "program" / "skins").generic_string();
  EXPECT_EQ(ryx::skins_folder(), program);  // neither exists
  EXPECT_TRUE(ryx::skins_list().empty());
  // Only the dump's folder exists now, so it is taken; with neither there, the answer was the one
  // beside the program.
  fs::create_directories(tmp / "dumps" / "skins" / "Dumped");
  EXPECT_EQ(ryx::skins_folder(), (tmp / "dumps" / "skins").generic_string());
  EXPECT_EQ(ryx::skins_list(), std::vector<std::string>{"Dumped"});
  write_text(tmp / "program" / "skins", "anything counts");
  EXPECT_EQ(ryx::skins_folder(), program);

  // a dump without a folder part: the skins folder is looked up from the working folder
  fs::remove(tmp / "program" / "skins");
  // The working folder belongs to the whole process, so it is put back before the temporary folder
  // is removed and other tests run.
  fs::path const cwd = fs::current_path();
  fs::current_path(tmp / "dumps");
  g_cfg.rom = "game.nds";
  EXPECT_EQ(ryx::skins_folder(), "skins");
  fs::current_path(cwd);
  ryx::set_exe_dir_for_tests("");
}

TEST(SkinsFolder, ListAndRingFolders) {
  TempDir tmp;
  g_cfg.rom = (tmp / "game.nds").string();
  for (char const* d : {"a", "B", "_hd-rings", "_hd-rings-thin", "_mine", "Ünï"})
    fs::create_directories(tmp / "skins" / d);
  write_text(tmp / "skins" / "plain", "x");
  fs::create_directory_symlink(tmp / "skins" / "a", tmp / "skins" / "link");
  // The order is by bytes: B comes before a, and the UTF-8 name comes last. Names with a leading
  // underscore and plain files are left out, while a link to a folder is listed.
  EXPECT_EQ(ryx::skins_list(), (std::vector<std::string>{"B", "a", "link", "Ünï"}));
  // Index 0 is off, 1 and 2 have their folders, 3 would need _hd-rings-thinner, and 4 is past the
  // last choice.
  bool const want[] = {false, true, true, false, false};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(ryx::hd_rings_available(n), want[n]) << n;
  EXPECT_FALSE(ryx::hd_rings_available(-1));
}

TEST(SkinsOptions, SkinAndRings) {
  TempDir tmp;
  g_cfg.rom = (tmp / "game.nds").string();
  ryx::skins_set_pack_sink(record);
  // Only the exact words off, thin and thinner have a meaning of their own. Any other value here,
  // even an empty one or Thin with a capital, gives 1.
  std::pair<char const*, int> const rings[] = {{"off", 0}, {"thin", 2}, {"thinner", 3}, {"on", 1},
                                               {"1", 1},   {"", 1},     {"Thin", 1}};
  for (auto [value, want] : rings) {
    g_cfg.ports = {{"hd-rings", value}, {"skin", "Mine"}};
    ryx::skin() = {};
    ryx::skins_options();
    EXPECT_EQ(ryx::skin().hd_rings, want) << value;
    EXPECT_EQ(ryx::skin().name, "Mine");
  }
  g_cfg.ports = {};
  // With neither option given, the choice already in place must survive.
  ryx::skin() = {"kept", 2};
  ryx::skins_options();
  EXPECT_EQ(ryx::skin().name, "kept");
  EXPECT_EQ(ryx::skin().hd_rings, 2);
  ryx::skin() = {};
  ryx::skins_set_pack_sink(nullptr);
}
