// The configuration hook: save size and title, data folders and portable
// mode, the Unlock All decision, the save path and its padding, dumps and
// the output folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "game/core/ryx_paths.h"
#include "game_files.h"
#include "machine/config.h"

using namespace game_files;

namespace {

// A program folder and a preference root of their own for each test.
class ConfigHook : public ::testing::Test {
 protected:
  std::string root, exe, xdg;

  void SetUp() override {
    root = temp_folder();
    exe = root + "exe/";
    xdg = root + "xdg";
    std::filesystem::create_directories(exe);
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    ryx::set_exe_dir_for_tests(exe);
  }
  void TearDown() override {
    ryx::set_exe_dir_for_tests("");
    unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::string pref(char const* id) { return xdg + "/ryx-native/" + id + "/"; }

  NdsConfig windowed(char const* code) {
    NdsConfig c;
    c.rom = rom_with_code(root, code);
    c.window = 1;
    return c;
  }

  // Runs the hook; returns what it logged.
  std::string run(NdsConfig& c) {
    testing::internal::CaptureStderr();
    ryx::config(c);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(ConfigHook, IsRegisteredByTheLayer) { EXPECT_EQ(nds_config_hook(), &ryx::config); }

TEST_F(ConfigHook, WindowedRunKeepsTheSaveInTheDataFolderAndPadsIt) {
  write_file(pref("KM1") + "KM1.sav", Bytes(512, 0x5A));
  NdsConfig c = windowed("KZMJ");
  std::string log = run(c);

  EXPECT_EQ(c.save_size, 8192u);
  EXPECT_EQ(c.title, "Kazoo March  (ryx-native 1.3.5)");
  EXPECT_EQ(c.save, pref("KM1") + "KM1.sav");
  EXPECT_EQ(c.dump, 0);
  EXPECT_EQ(c.out + "/", pref("KM1"));
  EXPECT_EQ(ryx::data_dir(), pref("KM1"));
  EXPECT_FALSE(ryx::unlock_all_active());

  Bytes save = read_file(c.save);
  ASSERT_EQ(save.size(), 8192u);
  EXPECT_EQ(Bytes(save.begin(), save.begin() + 512), Bytes(512, 0x5A));
  EXPECT_EQ(Bytes(save.begin() + 512, save.end()), Bytes(7680, 0xFF));
  EXPECT_NE(log.find("ryx: the save " + c.save + " was 512 bytes, padded to the chip's 8192\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ryx: the save and settings in " + pref("KM1") + "\n"), std::string::npos) << log;
}

TEST_F(ConfigHook, PortableModeKeepsTheDataBesideTheProgram) {
  write_text(exe + "portable.txt", "");
  NdsConfig c = windowed("KZ2J");
  std::string log = run(c);
  std::string data = exe + "userdata/KM2/";
  EXPECT_TRUE(ryx::portable());
  EXPECT_EQ(c.save, data + "KM2.sav");
  EXPECT_EQ(c.save_size, 262144u);
  EXPECT_TRUE(std::filesystem::is_directory(data));
  EXPECT_FALSE(exists(pref("KM2")));
  EXPECT_EQ(ryx::data_dir(), data);
  EXPECT_NE(log.find("ryx: the save and settings in " + data + " (portable)\n"), std::string::npos) << log;

  // any kind of entry named portable.txt counts, and it is looked up anew
  std::filesystem::remove(exe + "portable.txt");
  EXPECT_FALSE(ryx::portable());
  std::filesystem::create_directory(exe + "portable.txt");
  EXPECT_TRUE(ryx::portable());
}

TEST_F(ConfigHook, SavePathFromTheCommandLineWithUnlockAll) {
  std::string dir = root + "saves/";
  write_file(dir + "a.sav", Bytes(8192, 1));
  NdsConfig c = windowed("KZMJ");
  c.save = dir + "a.sav";
  c.out = root + "elsewhere";
  c.ports["unlock-all"] = "";
  std::string log = run(c);
  EXPECT_TRUE(ryx::unlock_all_active());
  EXPECT_FALSE(ryx::unlock_all_setting());
  EXPECT_EQ(c.save, dir + "a_unlocked.sav");
  EXPECT_EQ(c.title, "Kazoo March  (ryx-native 1.3.5)  [Unlock All]");
  EXPECT_EQ(c.out, root + "elsewhere");
  EXPECT_EQ(log.find("the save and settings in"), std::string::npos) << log;
  EXPECT_NE(log.find("ryx: Unlock All: no usable " + exe + "unlock/KM1.dat"), std::string::npos) << log;
  EXPECT_EQ(read_file(dir + "a.sav"), Bytes(8192, 1));  // the campaign save untouched
  EXPECT_EQ(ryx::data_dir(), pref("RYX"));              // no data folder chosen: the running game's
}

TEST_F(ConfigHook, UnlockAllSettingFromSettingsIni) {
  struct Case {
    char const* text;
    bool on;
  } cases[] = {
      {"unlock_all=1\n", true},
      {"achievements=1\nunlock_all=12\r\n", true},
      {"unlock_all=0\nunlock_all=1\n", false},  // the first line decides
      {"unlock_all=\nunlock_all=1\n", false},   // nothing after "=" is off, and decides
      {" unlock_all=1\n", false},               // not at the start of the line
      {"unlock_all1\n", false},
      {"", false},
  };
  for (Case const& k : cases) {
    write_text(pref("RYX") + "settings.ini", k.text);
    NdsConfig c = windowed("VLVE");
    run(c);
    EXPECT_EQ(ryx::unlock_all_setting(), k.on) << k.text;
    EXPECT_EQ(ryx::unlock_all_active(), k.on) << k.text;
    EXPECT_EQ(c.save, pref("RYX") + (k.on ? "RYX_unlocked.sav" : "RYX.sav")) << k.text;
  }
  std::filesystem::remove(pref("RYX") + "settings.ini");
  NdsConfig c = windowed("VLVE");
  run(c);
  EXPECT_FALSE(ryx::unlock_all_setting());
}

// Custom-song and campaign-save runs never use Unlock All, but the user's
// setting stays as settings.ini has it, so that a later write keeps it.
TEST_F(ConfigHook, CustomsRunsKeepTheSettingButNotTheDecision) {
  write_text(pref("KM2") + "settings.ini", "unlock_all=1\n");
  for (char const* key : {"custom", "campaign-save", "customs-first-boot", "customs-make-start-save"}) {
    NdsConfig c = windowed("KZ2J");
    c.ports[key] = "x";
    c.ports["unlock-all"] = "";
    run(c);
    EXPECT_FALSE(ryx::unlock_all_active()) << key;
    EXPECT_TRUE(ryx::unlock_all_setting()) << key;
    EXPECT_EQ(c.save, pref("KM2") + "KM2.sav") << key;
    EXPECT_EQ(c.title.find("[Unlock All]"), std::string::npos) << key;
  }
}

TEST_F(ConfigHook, HeadlessRunLeavesFoldersAndDumpsAlone) {
  write_text(pref("KM1") + "settings.ini", "unlock_all=1\n");
  write_file(root + "given.sav", Bytes(100, 0));
  write_file(pref("KM1") + "KM1.sav", Bytes(100, 0));
  NdsConfig c;
  c.rom = rom_with_code(root, "KZMJ");
  c.ports["unlock-all"] = "";
  c.save = root + "given.sav";
  std::string log = run(c);
  EXPECT_FALSE(ryx::unlock_all_active());
  EXPECT_FALSE(ryx::unlock_all_setting());
  EXPECT_EQ(c.title, "Kazoo March  (ryx-native 1.3.5)");
  EXPECT_EQ(c.dump, 1);
  EXPECT_EQ(c.out, "build/run");
  EXPECT_EQ(c.save, root + "given.sav");
  EXPECT_EQ(read_file(root + "given.sav").size(), 8192u);
  EXPECT_EQ(read_file(pref("KM1") + "KM1.sav").size(), 100u);  // not the run's save

  // without --save nothing is padded and no save path is chosen
  NdsConfig d;
  d.rom = rom_with_code(root, "KZMJ");
  log = run(d);
  EXPECT_EQ(d.save, "");
  EXPECT_EQ(log, "");
}

TEST_F(ConfigHook, SavesAtLeastTheChipSizeAreLeftAlone) {
  write_file(pref("KM1") + "KM1.sav", Bytes(9000, 3));
  NdsConfig c = windowed("KZMJ");
  std::string log = run(c);
  EXPECT_EQ(read_file(c.save), Bytes(9000, 3));
  EXPECT_EQ(log.find("padded"), std::string::npos);
  std::filesystem::remove(c.save);
  c = windowed("KZMJ");
  log = run(c);
  EXPECT_FALSE(exists(c.save));  // a missing save is the cartridge's to make
  EXPECT_EQ(log.find("padded"), std::string::npos);
}

// With no preference folder the save lands in the working folder; the log
// says so, and the output folder is the working folder rather than "".
TEST_F(ConfigHook, NoPreferenceFolderSaysWhereTheSaveWent) {
  write_text(root + "file", "");
  setenv("XDG_DATA_HOME", (root + "file/below").c_str(), 1);  // SDL cannot make it
  std::string work = root + "work/";
  std::filesystem::create_directories(work);
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(work);
  NdsConfig c = windowed("KZMJ");
  std::string log = run(c);
  std::filesystem::current_path(before);
  EXPECT_EQ(c.save, "KM1.sav");
  EXPECT_EQ(c.out, ".");
  std::string folder = std::filesystem::path(work).parent_path().string();
  EXPECT_NE(
      log.find("ryx: no data folder: the save KM1.sav and settings in the working folder " + folder + "\n"),
      std::string::npos)
      << log;
}

TEST_F(ConfigHook, SharedFolderIsCreated) {
  std::string d = ryx::shared_dir("Leaderboard");
  EXPECT_EQ(d, pref("Leaderboard"));
  EXPECT_TRUE(std::filesystem::is_directory(d));
  write_text(exe + "portable.txt", "");
  d = ryx::shared_dir("RetroAchievements");
  EXPECT_EQ(d, exe + "userdata/RetroAchievements/");
  EXPECT_TRUE(std::filesystem::is_directory(d));
}

}  // namespace
