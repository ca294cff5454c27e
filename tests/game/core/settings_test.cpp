// settings.ini: the written text, reading it back, the command line's
// precedence, bad values and lines, and the file only in windowed runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "display/display.h"
#include "game/achievements/ryx_achievements.h"
#include "game/core/ryx_buttons.h"
#include "game/core/ryx_fx.h"
#include "game/core/ryx_paths.h"
#include "game/core/ryx_play.h"
#include "game/core/ryx_rumble.h"
#include "game/core/ryx_settings.h"
#include "game/core/ryx_timing.h"
#include "game/skins/ryx_skins.h"
#include "game_files.h"
#include "machine/audio.h"
#include "machine/config.h"

using namespace game_files;

namespace {

// Every key with a value other than its default.
constexpr char kGolden[] =
    "# KM2 (ryx-native): the options bar writes this file\n"
    "scale=3\n"
    "layout=side\n"
    "fps=-1\n"
    "fullscreen=1\n"
    "low_latency=1\n"
    "audio_latency=2.5\n"
    "buttons=1\n"
    "trigger_feel=0\n"
    "button_key1=Left Shift\n"
    "button_key2=\n"
    "button_key3=F\n"
    "button_key4=Tab\n"
    "offset=-3\n"
    "volume=40\n"
    "filter=2\n"
    "vsync=1\n"
    "fx=1\n"
    "fx_intensity=55\n"
    "fx_flashes=0\n"
    "approach_pct=130\n"
    "hit_extra=5\n"
    "rumble=0\n"
    "rumble_strength=30\n"
    "no_fail=1\n"
    "hide_life=0\n"
    "achievements=0\n"
    "unlock_all=1\n"
    "skin=My Skin\n"
    "hd_rings=2\n";

// The defaults' text.
constexpr char kDefaults[] =
    "# KM2 (ryx-native): the options bar writes this file\n"
    "scale=0\nlayout=stacked\nfps=0\nfullscreen=0\nlow_latency=0\naudio_latency=3\n"
    "buttons=0\ntrigger_feel=1\nbutton_key1=Space\nbutton_key2=\nbutton_key3=\nbutton_key4=\n"
    "offset=0\nvolume=75\nfilter=0\nvsync=0\nfx=0\nfx_intensity=70\nfx_flashes=1\n"
    "approach_pct=0\nhit_extra=0\nrumble=1\nrumble_strength=100\nno_fail=0\nhide_life=1\n"
    "achievements=1\nunlock_all=0\nskin=\nhd_rings=0\n";

// Gives each test its own temporary data folder and puts the process-wide settings back
// afterwards. Display, audio and `ryx` settings outlive a test, so `defaults()` runs both before
// and after it; a test that changes further global state, such as the locale or a resource limit,
// restores that itself.
class Settings : public ::testing::Test {
 protected:
  std::string root;
  ryx::Game g;
  // Copied while the fixture is constructed, before `SetUp` replaces `g_cfg`, so `TearDown` can
  // hand back the configuration the process had before the test.
  NdsConfig saved = g_cfg;

  void SetUp() override {
    root = temp_folder();
    // The environment and the program folder are set before `ryx::config` and `data_dir()` run, so
    // that the paths lead into `root` and not to the user's own data.
    setenv("XDG_DATA_HOME", (root + "xdg").c_str(), 1);
    ryx::set_exe_dir_for_tests(root + "exe/");
    std::filesystem::create_directories(root + "exe");
    NdsConfig c;
    c.rom = rom_with_code(root, "KZ2J");
    c.window = 1;
    ryx::config(c);
    g_cfg = c;
    g = ryx::game_of(c.rom);
    // Passes the address of a fixture member, which is why `TearDown` has to reset it to null
    // before the fixture is destroyed.
    ryx::set_game_for_tests(&g);
    std::filesystem::create_directories(ryx::data_dir());
    defaults();
  }
  void TearDown() override {
    defaults();
    g_cfg = saved;
    ryx::set_game_for_tests(nullptr);
    ryx::set_exe_dir_for_tests("");
    unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    // The `error_code` overload reports a failure through `ec` instead of throwing, so a leftover
    // folder doesn't fail the test.
    std::filesystem::remove_all(root, ec);
  }

  // Every setting back to what a run starts with.
  static void defaults() {
    display_change(DisplaySettings{});
    audio_set_latency(3.0);
    // Full volume on purpose differs from the 75 that `settings_apply` gives when the key is
    // absent. A volume of 1.0 after a load therefore means that no text was applied at all, while
    // 0.75 means that a text without a volume was.
    audio_set_volume(1.0f);
    ryx::buttons() = {};
    ryx::set_offset(0);
    ryx::assists() = {};
    ryx::effects() = {};
    ryx::rumble() = {};
    ryx::skin() = {};
    ryx::achievements() = {};
    ryx::unlock_all_setting() = false;
  }

  // The text read onto the defaults, as the file would be written again.
  static std::string read(std::string const& text) {
    // Without this reset a case could pass on values from the case before; hit keys above all,
    // since `settings_apply` keeps those when the text has no line for them.
    defaults();
    ryx::settings_apply(text);
    return ryx::settings_text();
  }

  std::string path() const { return ryx::data_dir() + "settings.ini"; }
};

TEST_F(Settings, WritesEveryKeyInOrderAndReadsItBack) {
  // The run starts at 1.0, which would be written as 100; the expected text holds 75.
  audio_set_volume(0.75f);
  EXPECT_EQ(ryx::settings_text(), kDefaults);

  DisplaySettings d;
  d.scale = 3;
  d.layout = kLayoutSide;
  d.fps = -1;
  d.fullscreen = d.low_latency = true;
  d.filter = 2;
  d.vsync = 1;
  display_change(d);
  audio_set_latency(2.5);
  audio_set_volume(0.4f);
  // The four numbers are SDL scancodes, written to the file as key names: 225 is Left Shift, 9 is
  // F and 43 is Tab. 0 is an empty slot and gives `button_key2=` with no value. The last field is
  // `trigger_feel`.
  ryx::buttons() = {true, {225, 0, 9, 43}, false};
  ryx::set_offset(-3);
  ryx::effects() = {true, 55, false};
  ryx::assists() = {130, 5, true, false};
  ryx::rumble() = {false, 30};
  ryx::achievements().on = false;
  ryx::unlock_all_setting() = true;
  ryx::skin() = {"My Skin", 2};
  EXPECT_EQ(ryx::settings_text(), kGolden);

  // `read()` starts from the defaults, so each non-default value in the result must have come
  // through the text. This catches a key that is written but not read, or read under another name.
  EXPECT_EQ(read(kGolden), kGolden);
  EXPECT_EQ(read(kDefaults), kDefaults);
}

// Lines after the header, then the keys whose written value must differ
// from the defaults' ("key=value" lines of the rewritten text).
struct ReadCase {
  // `expect` holds whole lines without their line breaks; keys that a case doesn't list go
  // unchecked.
  char const* name;
  char const* text;
  std::vector<std::string> expect;
};

TEST_F(Settings, ReadTable) {
  // Each case follows a value through parsing, limits and rewriting. For example, "-2.9 frames"
  // parses as -2.9 and is cut to -2; 99 is held to the offset's upper limit of 8; "junk" reads as
  // 0 and is raised to the least latency, 0.5. Huge values are clamped while still floating point,
  // because converting 1e99 straight to an int is undefined in C++.
  ReadCase const cases[] = {
      {"the last of two volumes wins", "volume=20\nvolume=90\n", {"volume=90"}},
      {"a layout word", "layout=side\n", {"layout=side"}},
      {"a layout number is no layout word", "layout=1\n", {"layout=stacked"}},
      {"a non-number intensity reads 0, then the lower limit", "fx_intensity=abc\n", {"fx_intensity=10"}},
      {"a non-number volume reads 0", "volume=abc\n", {"volume=0"}},
      {"an empty hit key clears its slot",
       "button_key1=\nbutton_key2=Q\n",
       {"button_key1=", "button_key2=Q"}},
      {"an unknown key name is no key", "button_key1=NoSuchKey\n", {"button_key1="}},
      {"an out-of-range offset clamps", "offset=99\n", {"offset=8"}},
      {"limits of the other keys",
       "rumble_strength=5\nhd_rings=7\nfilter=9\nvsync=-4\nvolume=250\n",
       {"rumble_strength=10", "hd_rings=3", "filter=3", "vsync=0", "volume=100"}},
      {"numbers truncate toward zero, leading spaces and trailing text allowed",
       "offset= -2.9 frames\nfx_intensity=55.9%\n",
       {"offset=-2", "fx_intensity=55"}},
      {"booleans are any number but 0", "buttons=0.5\nrumble=0\nfx=-1\n", {"buttons=1", "rumble=0", "fx=1"}},
      {"nan, inf and 1e99 clamp before turning into integers",
       "scale=1e99\nfps=-inf\noffset=nan\nhit_extra=inf\napproach_pct=-1e99\n",
       {"scale=2147483647", "fps=-2147483648", "offset=0", "hit_extra=2147483647",
        "approach_pct=-2147483648"}},
      {"a CRLF file reads the same",
       "volume=20\r\nskin=Crlf\r\nlayout=top\r\nbutton_key3=Space\r\n",
       {"volume=20", "skin=Crlf", "layout=top", "button_key3=Space"}},
      {"comments, lines without '=' and a line starting with '=' are skipped",
       "#volume=10\nvolume 10\n=10\n\nvolume=30\n",
       {"volume=30"}},
      {"keys compare exactly, values are taken as they are",
       " volume=10\nVolume=10\nskin= Spaced \n",
       {"volume=75", "skin= Spaced "}},
      {"latency in frames; no number is the least", "audio_latency=4.5\n", {"audio_latency=4.5"}},
      {"latency clamps", "audio_latency=junk\n", {"audio_latency=0.5"}},
  };
  for (ReadCase const& c : cases) {
    std::string const text = read(std::string("# header\n") + c.text);
    // The line breaks on both sides force a whole-line match: `volume=9` would not be found in
    // `volume=90`, nor `rumble=0` inside a longer key. The header line gives even the first key a
    // break before it.
    for (std::string const& line : c.expect)
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << c.name << ": " << line << "\n" << text;
  }
}

TEST_F(Settings, AbsentKeysGiveTheirValuesAndKeepHitKeys) {
  ryx::buttons().key[2] = 20;  // Q, as a port option would have set it
  ryx::set_offset(4);
  ryx::skin() = {"Old", 1};
  ryx::effects().on = true;
  ryx::settings_apply("# nothing\n");
  // Slot 2 keeps the 20 set above and slot 0 its default 44 (Space), whereas the offset, skin and
  // effects fall back to their defaults although the text doesn't name them.
  EXPECT_EQ(ryx::buttons().key[2], 20);
  EXPECT_EQ(ryx::buttons().key[0], 44);
  EXPECT_EQ(ryx::offset(), 0);
  EXPECT_EQ(ryx::skin().name, "");
  EXPECT_EQ(ryx::skin().hd_rings, 0);
  EXPECT_FALSE(ryx::effects().on);
  EXPECT_FLOAT_EQ(audio_volume(), 0.75f);
}

TEST_F(Settings, DisplayKeysOnlyWhereTheCommandLineLeftTheDefault) {
  DisplaySettings d;
  d.scale = 3;
  d.filter = 1;
  d.low_latency = true;
  display_change(d);  // the display starts from the command line
  // `g_cfg` stands for what the command line gave. Scale, filter, low latency and audio latency
  // differ from their defaults here, so the file's values for them lose; layout and vsync were
  // left alone, so the file's values win.
  g_cfg.scale = 3;
  g_cfg.filter = 1;
  g_cfg.low_latency = 1;
  g_cfg.audio_latency = 5.0;
  audio_set_latency(5.0);
  ryx::settings_apply("scale=5\nfilter=3\nlow_latency=0\nlayout=bottom\nvsync=2\naudio_latency=2\n");
  DisplaySettings const& now = display_settings();
  EXPECT_EQ(now.scale, 3);
  EXPECT_EQ(now.filter, 1);
  EXPECT_TRUE(now.low_latency);
  EXPECT_EQ(now.layout, kLayoutBottom);
  EXPECT_EQ(now.vsync, 2);
  EXPECT_DOUBLE_EQ(audio_latency(), 5.0);
  // A save writes the value in force, 3, and not the 5 that the file asked for.
  EXPECT_NE(ryx::settings_text().find("\nscale=3\n"), std::string::npos);
}

// A locale with a decimal comma, compiled for the test when the machine
// has none.
TEST_F(Settings, NumbersInTheCLocaleWhateverTheProcessLocale) {
  // On failure `setlocale` returns null and leaves the current locale as it was.
  char const* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (!set) {
    std::string const dir = root + "locales";
    std::filesystem::create_directories(dir);
    std::string const cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      // glibc looks for compiled locales in this folder, so it must be set before the second
      // `setlocale` call.
      setenv("LOCPATH", dir.c_str(), 1);
      set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
  }
  if (!set) GTEST_SKIP() << "no locale with a decimal comma (localedef failed)";
  char probe[16];
  // Records how plain `snprintf` writes 2.5 while the locale is active. Without this proof the
  // test could pass under a locale that uses a decimal point.
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  // Both reading and writing happen under the comma locale. Locale-bound parsing would stop at the
  // point and turn 2.5 into 2, and locale-bound printing would write `2,5`.
  std::string const text = read("audio_latency=2.5\nvolume=40.9\n");
  // Restored before the expectations, so that a failing one can't leave the comma locale to later
  // tests.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  EXPECT_STREQ(probe, "2,5");  // the locale is in force
  EXPECT_DOUBLE_EQ(audio_latency(), 2.5);
  EXPECT_NE(text.find("\naudio_latency=2.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nvolume=40\n"), std::string::npos) << text;
}

TEST_F(Settings, LoadAndSaveOnlyInWindowedRuns) {
  std::string const planted = "# mine\nvolume=10\nunknown=1\n";
  write_text(path(), planted);
  g_cfg.window = 0;
  ryx::settings_load();
  // Neither the file's 0.1 nor the absent-key 0.75: the load did nothing.
  EXPECT_FLOAT_EQ(audio_volume(), 1.0f);
  ryx::settings_save();
  EXPECT_EQ(read_file(path()), Bytes(planted.begin(), planted.end()));

  g_cfg.window = 1;
  testing::internal::CaptureStderr();
  ryx::settings_load();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FLOAT_EQ(audio_volume(), 0.1f);
  EXPECT_NE(log.find("ryx: settings from " + path() + "\n"), std::string::npos) << log;
  ryx::settings_save();
  Bytes const written = read_file(path());
  // The file is rewritten whole from the settings, so the planted comment and the unknown key are
  // gone.
  EXPECT_EQ(std::string(written.begin(), written.end()), ryx::settings_text());
  EXPECT_FALSE(exists(path() + ".tmp"));
}

TEST_F(Settings, UnreadableFileKeepsTheDefaultsSilently) {
  // The path exists but can't be read as a file, which is a different failure from the missing
  // file tried at the end.
  std::filesystem::create_directories(path());  // a folder where the file would be
  testing::internal::CaptureStderr();
  ryx::settings_load();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "");
  EXPECT_FLOAT_EQ(audio_volume(), 1.0f);  // not even the file's absent-key values
  std::filesystem::remove(path());
  ryx::settings_load();  // missing: the same
  EXPECT_FLOAT_EQ(audio_volume(), 1.0f);
}

// A write that fails midway (the file-size limit stops it) logs, keeps the
// old file whole and the values in memory; the next save succeeds.
TEST_F(Settings, FailedWriteKeepsTheOldFileAndTheValues) {
  std::string const old = "# old\n";
  write_text(path(), old);
  ryx::effects().intensity = 42;
  rlimit lim{}, small{};
  getrlimit(RLIMIT_FSIZE, &lim);
  small = lim;
  // Only the soft limit is lowered; an unprivileged process may raise that again up to the hard
  // limit, which the restore below relies on.
  small.rlim_cur = 300;  // below the file's size, above the log line's
  // SIGXFSZ ends the process by default. Ignored, it lets the write past the limit fail with an
  // error that the save can handle.
  auto prev = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  testing::internal::CaptureStderr();
  ryx::settings_save();
  std::string log = testing::internal::GetCapturedStderr();
  // The limit covers every file the process writes, so it is lifted before the expectations and
  // the second save.
  setrlimit(RLIMIT_FSIZE, &lim);
  signal(SIGXFSZ, prev);
  EXPECT_NE(log.find("ryx: cannot write " + path() + "\n"), std::string::npos) << log;
  EXPECT_EQ(read_file(path()), Bytes(old.begin(), old.end()));
  EXPECT_FALSE(exists(path() + ".tmp"));
  EXPECT_EQ(ryx::effects().intensity, 42);
  ryx::settings_save();
  Bytes const written = read_file(path());
  EXPECT_NE(std::string(written.begin(), written.end()).find("\nfx_intensity=42\n"), std::string::npos);
}

TEST_F(Settings, NoDataFolderCannotWrite) {
  g_cfg.window = 1;
  std::string const bad = root + "file";
  write_text(bad, "x");
  setenv("XDG_DATA_HOME", bad.c_str(), 1);  // the folder would be under a file
  NdsConfig c = g_cfg;
  // Run again after the environment changed, in the same order as in `SetUp`.
  ryx::config(c);
  testing::internal::CaptureStderr();
  ryx::settings_save();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ryx: cannot write "), std::string::npos) << log;
}

// A skin folder name holding a line break would add a key of its own.
TEST_F(Settings, SkinNameWithALineBreakIsNotWritten) {
  // Written as it stands, this name would give the line `skin=Evil` followed by `unlock_all=1`,
  // and the next load would unlock everything. The name is dropped whole, not cut at the break; a
  // lone carriage return has the same result.
  ryx::skin().name = "Evil\nunlock_all=1";
  std::string const text = ryx::settings_text();
  EXPECT_NE(text.find("\nskin=\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("unlock_all=1"), std::string::npos) << text;
  ryx::skin().name = "Evil\r";
  EXPECT_NE(ryx::settings_text().find("\nskin=\n"), std::string::npos);
}

TEST_F(Settings, PortOptionsOverrideTheFileAtTheStart) {
  write_text(path(), "offset=2\nskin=FromFile\nbuttons=1\n");
  g_cfg.ports["offset"] = "-5";
  g_cfg.ports["skin"] = "FromPort";
  // Captured only to keep the start's log lines out of the test output; the text is discarded.
  testing::internal::CaptureStderr();
  ryx::init();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ryx::offset(), -5);
  EXPECT_EQ(ryx::skin().name, "FromPort");
  // No port option names this key, so the file's value stands. It also shows that the file was
  // really read, which the two overridden keys alone could not.
  EXPECT_TRUE(ryx::buttons().on);
}

}  // namespace
