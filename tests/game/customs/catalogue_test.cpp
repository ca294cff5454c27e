// The catalogue of the customs folder, custom.ini, the difficulty picked,
// and the best scores with scores.ini.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>

#include "customs_fixture.h"
#include "game/core/ryx_paths.h"
#include "game/customs/ryx_customs_inner.h"
#include "machine/config.h"

using namespace game_files;
using namespace customs_test;

namespace {

// Tests here write custom.ini files with add(), which changes the disk alone: the catalogue in
// memory learns of them at the next reload_catalog(). CustomsFolder's SetUp gives an empty folder,
// no scores and a first reload.
class Catalogue : public CustomsFolder {
 protected:
  void add(std::string const& id, std::string const& ini) {
    write_text(folder + "/" + id + "/custom.ini", ini);
  }

  // The pointer leads into the list customs() holds, so look the custom up again after a reload
  // instead of keeping it.
  ryx::Custom const* find(std::string const& id) {
    for (ryx::Custom const& c : ryx::customs())
      if (c.id == id) return &c;
    return nullptr;
  }

  // The custom read from one custom.ini text.
  ryx::Custom read(std::string const& ini) {
    // Reusing the folder "one" lets each text replace the last, so no case sees another's keys.
    // The result is a copy and outlives the next reload; a custom that was not listed comes back
    // blank, and its empty id fails the caller's check.
    add("one", ini);
    ryx::reload_catalog();
    ryx::Custom const* c = find("one");
    return c ? *c : ryx::Custom{};
  }
};

TEST_F(Catalogue, CustomIniLines) {
  struct Case {
    char const* ini;
    char const* title;
    char const* artist;
    std::vector<std::string> files;
    std::map<std::string, std::string> extra;
  };
  // A key ends at the first '=' and nothing is trimmed: "title = X" is the unknown key "title "
  // with the value " X", while "title=a=b" gives "a=b". One CR before the line feed is dropped, so
  // "A\r\r" keeps one. A later title replaces an earlier one, but file lines add up. Unknown keys
  // go to extra, also those starting with '#' or differing in case; a line without '=' is skipped.
  Case const cases[] = {
      {"title=A\ntitle=B\n", "B", "", {}, {}},
      {"file=data/seq/a.seq_\nfile=data/seq/b.seq_\n", "", "", {"data/seq/a.seq_", "data/seq/b.seq_"}, {}},
      {"title = X\n", "", "", {}, {{"title ", " X"}}},
      {"#note=x\n", "", "", {}, {{"#note", "x"}}},
      {"title=a=b\n", "a=b", "", {}, {}},
      {"title=A\r\nartist=B\r\n", "A", "B", {}, {}},
      {"title=A\r\r\n", "A\r", "", {}, {}},
      {"artist=no line feed", "", "no line feed", {}, {}},
      {"\nno equals sign\n=empty key\nart=a.png\nart=b.png\n",
       "",
       "",
       {},
       {{"", "empty key"}, {"art", "b.png"}}},
      {"Title=case\nstage=SS05\nreplaces=SS05\n", "", "", {}, {{"Title", "case"}}},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.ini);
    ryx::Custom c = read(k.ini);
    EXPECT_EQ(c.id, "one");
    EXPECT_EQ(c.title, k.title);
    EXPECT_EQ(c.artist, k.artist);
    EXPECT_EQ(c.files, k.files);
    EXPECT_EQ(c.extra, k.extra);
  }
  // The table shows merely that stage and replaces stay out of extra; their values are checked
  // here. replaces is free text and need not name a stage.
  ryx::Custom c = read("stage=SS05\nreplaces=the fifth\n");
  EXPECT_EQ(c.stage, "SS05");
  EXPECT_EQ(c.replaces, "the fifth");
  EXPECT_EQ(c.dir, folder + "/one");
}

TEST_F(Catalogue, StageIndexAndDifficulties) {
  struct Case {
    char const* ini;
    i32 stage_index;
    char const* difficulties;
  };
  // stage_index skips leading spaces, takes a sign and stops at the first character that is no
  // digit: "  -12abc" is -12 and "none" is 0. Values too large for an int are clamped to its ends.
  // difficulties keeps the letters e, n, h and x, once each and in that order, so "none" gives
  // "en" and "hard" gives "h". A line with none of them leaves the value as it was: "enhx" by
  // default, "x" after an earlier x.
  Case const cases[] = {
      {"stage_index=7\n", 7, "enhx"},
      {"stage_index=  -12abc\n", -12, "enhx"},
      {"stage_index=+3\n", 3, "enhx"},
      {"stage_index=none\n", 0, "enhx"},
      {"stage_index=99999999999999999999\n", INT_MAX, "enhx"},
      {"stage_index=-99999999999\n", INT_MIN, "enhx"},
      {"difficulties=xe\n", 0, "ex"},
      {"difficulties=hard\n", 0, "h"},
      {"difficulties=nn\n", 0, "n"},
      {"difficulties=none\n", 0, "en"},
      {"difficulties=qz\n", 0, "enhx"},
      {"difficulties=x\ndifficulties=qz\n", 0, "x"},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.ini);
    ryx::Custom c = read(k.ini);
    EXPECT_EQ(c.stage_index, k.stage_index);
    EXPECT_EQ(c.difficulties, k.difficulties);
  }
}

TEST_F(Catalogue, PickTakesTheNearestChartedDifficulty) {
  struct Case {
    char const* difficulties;
    char asked, played;
  };
  // Distance is counted along e, n, h, x, and a tie goes to the letter listed first: asked n, "eh"
  // plays e but "he" plays h. With nothing charted the asked letter comes back. The letter q,
  // which is no difficulty, gets x from "ex".
  Case const cases[] = {
      {"nx", 'h', 'n'}, {"nx", 'e', 'n'}, {"nx", 'x', 'x'},   {"eh", 'n', 'e'}, {"he", 'n', 'h'},
      {"x", 'e', 'x'},  {"", 'n', 'n'},   {"enhx", 'h', 'h'}, {"ex", 'q', 'x'},
  };
  for (Case const& k : cases) {
    ryx::Custom c;
    // Set directly, because reading custom.ini would put "he" in the order "eh" and could not
    // yield an empty list.
    c.difficulties = k.difficulties;
    EXPECT_EQ(c.pick(k.asked), k.played) << k.difficulties << " asked " << k.asked;
  }
  // as read: "difficulties=xn" charts n and x
  EXPECT_EQ(read("difficulties=xn\n").pick('h'), 'n');
}

TEST_F(Catalogue, ListsFoldersWithCustomIniSortedByStageIndex) {
  add("late", "stage_index=5\n");
  add("first", "stage_index=-1\n");
  add("zero_b", "title=B\n");
  add("zero_a", "title=A\n");
  // None of the next entries may be listed: a folder without custom.ini, and plain files lying
  // beside the customs, scores.ini among them.
  std::filesystem::create_directories(folder + "/no_ini/files");
  write_text(folder + "/no_ini/title.txt", "x");
  write_text(folder + "/scores.ini", "");
  write_text(folder + "/loose.ini", "title=x\n");
  // an entry named custom.ini that cannot be read still makes a custom
  std::filesystem::create_directories(folder + "/odd/custom.ini");
  ryx::reload_catalog();

  std::vector<std::string> ids;
  for (ryx::Custom const& c : ryx::customs()) ids.push_back(c.id);
  // Sorted by stage_index as a signed number, so -1 leads. The three without a stage_index count
  // as 0 and come out as odd, zero_a, zero_b, not in the order they were made.
  EXPECT_EQ(ids, (std::vector<std::string>{"first", "odd", "zero_a", "zero_b", "late"}));
  ryx::Custom const* odd = find("odd");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->difficulties, "enhx");
  EXPECT_TRUE(odd->title.empty());
  EXPECT_EQ(ryx::customs_folder(), folder);

  // a reload lists each custom once
  ryx::reload_catalog();
  EXPECT_EQ(ryx::customs().size(), 5u);
}

TEST_F(Catalogue, MissingFolderGivesAnEmptyCatalogue) {
  add("a", "title=A\n");
  // The custom "a" stays in the former folder, so an empty list shows that the new setting is what
  // gets scanned. The folder's path is still reported though nothing exists there.
  g_cfg.ports["customs-dir"] = root + "nowhere";
  ryx::reload_catalog();
  EXPECT_TRUE(ryx::customs().empty());
  EXPECT_EQ(ryx::customs_folder(), root + "nowhere");
}

TEST_F(Catalogue, FolderDefaultsToTheDataFolder) {
  std::string exe = root + "exe/";
  std::filesystem::create_directories(exe);
  // The file portable.txt beside the program moves the data folder to userdata/<game id>/ under
  // the program's own folder, which keeps this test inside root.
  write_text(exe + "portable.txt", "");
  ryx::set_exe_dir_for_tests(exe);
  g_cfg.ports.clear();
  ryx::reload_catalog();
  EXPECT_EQ(ryx::customs_folder(), ryx::data_dir() + "customs");
  EXPECT_EQ(ryx::customs_folder(), exe + "userdata/" + ryx::game().id + "/customs");
  // TearDown does not reset this global setting, so it is put back here. The checks above are
  // EXPECTs, which do not end the test, so this line is reached even when one fails.
  ryx::set_exe_dir_for_tests("");
}

TEST_F(Catalogue, PlayedCustomFoundAgainAfterAReload) {
  add("b", "stage_index=2\n");
  ryx::reload_catalog();
  ryx::set_custom_playing(find("b"));
  // The newcomers surround b, moving it from first to second in the list. A kept position would
  // now mean "a", so the played custom has to be found by its id.
  add("a", "stage_index=1\n");
  add("c", "stage_index=3\n");
  ryx::reload_catalog();
  ASSERT_NE(ryx::custom_playing(), nullptr);
  EXPECT_EQ(ryx::custom_playing(), find("b"));
  EXPECT_EQ(ryx::custom_playing()->id, "b");

  // With its folder gone the played custom must become null, not a pointer into the old list.
  std::filesystem::remove_all(folder + "/b");
  ryx::reload_catalog();
  EXPECT_EQ(ryx::custom_playing(), nullptr);
}

TEST_F(Catalogue, ScoreLines) {
  struct Case {
    char const* line;
    bool read;
    char const* key;
    ryx::CustomScore score;
  };
  // After the first '=' come score, 300s, 100s, 50s and misses, all five required. The sixth
  // number is optional: nonzero means cleared, absent means not, and text after it is ignored.
  // Counts clamp to an int's range, while the score reaches 4294967295. A line starting with '#'
  // is refused here, though custom.ini takes one as a key.
  Case const cases[] = {
      {"SS05_My_Song.h=812345 210 14 3 1 1", true, "SS05_My_Song.h", {812345, 210, 14, 3, 1, true}},
      {"x.h=100 1 2 3 4", true, "x.h", {100, 1, 2, 3, 4, false}},
      {"x.h=100 1 2 3 4 7", true, "x.h", {100, 1, 2, 3, 4, true}},
      {"x.h=100 1 2 3 4 0", true, "x.h", {100, 1, 2, 3, 4, false}},
      {"x.h=100 1 2 3", false, "", {}},
      {"x.h=100 1 2 3 four", false, "", {}},
      {"my.song.h=5 6 7 8 9 1", true, "my.song.h", {5, 6, 7, 8, 9, true}},
      {"k=1 2 3 4 5 1 extra", true, "k", {1, 2, 3, 4, 5, true}},
      {"k=4294967295 2147483647 99999999999 -99999999999 0 1",
       true,
       "k",
       {4294967295u, INT_MAX, INT_MAX, INT_MIN, 0, true}},
      {"#x.h=1 2 3 4 5 1", false, "", {}},
      {"", false, "", {}},
      {"no equals 1 2 3 4 5", false, "", {}},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.line);
    std::string key = "unchanged";
    ryx::CustomScore s;
    ASSERT_EQ(ryx::read_score_line(k.line, key, s), k.read);
    if (!k.read) continue;
    EXPECT_EQ(key, k.key);
    EXPECT_EQ(s.score, k.score.score);
    EXPECT_EQ(s.count300, k.score.count300);
    EXPECT_EQ(s.count100, k.score.count100);
    EXPECT_EQ(s.count50, k.score.count50);
    EXPECT_EQ(s.miss, k.score.miss);
    EXPECT_EQ(s.cleared, k.score.cleared);
  }
}

TEST_F(Catalogue, ScoresRoundTripThroughScoresIni) {
  // A reference to the live table, so the assignments, clear() and read_scores() below all act on
  // the same entries.
  auto& table = ryx::custom_scores();
  table["my.song.h"] = {812345, 210, 14, 3, 1, true};
  table["my.song.e"] = {0, 0, 0, 0, 0, false};
  table["SS05_A.x"] = {7, 1, 2, 3, 4, false};
  ASSERT_TRUE(ryx::write_scores());
  EXPECT_EQ(ryx::scores_path(), folder + "/scores.ini");
  // Keys are written in byte order, which puts the capital S of SS05_A before my.song.
  std::string const expected =
      std::string("# Customs (") + ryx::game().id +
      "): the best score of each custom and difficulty (score 300 100 50 miss cleared).\n"
      "# Its own file: the campaign's save is never touched by Customs.\n"
      "SS05_A.x=7 1 2 3 4 0\n"
      "my.song.e=0 0 0 0 0 0\n"
      "my.song.h=812345 210 14 3 1 1\n";
  Bytes written = read_file(ryx::scores_path());
  EXPECT_EQ(std::string(written.begin(), written.end()), expected);

  table.clear();
  EXPECT_EQ(ryx::custom_best("my.song", 'h').score, 0u);
  // the file as another program may have left it: CR line ends, a repeated key
  write_text(ryx::scores_path(), expected + "SS05_A.x=9 9 9 9 9 1\r\n");
  ryx::read_scores();
  EXPECT_EQ(table.size(), 3u);
  ryx::CustomScore s = ryx::custom_best("my.song", 'h');
  EXPECT_EQ(s.score, 812345u);
  EXPECT_EQ(s.count300, 210);
  EXPECT_EQ(s.miss, 1);
  EXPECT_TRUE(s.cleared);
  EXPECT_EQ(ryx::custom_best("SS05_A", 'x').score, 9u);
  EXPECT_TRUE(ryx::custom_best("SS05_A", 'x').cleared);
  ryx::CustomScore none = ryx::custom_best("my.song", 'n');
  EXPECT_EQ(none.score, 0u);
  EXPECT_EQ(none.count300 | none.count100 | none.count50 | none.miss, 0);
  EXPECT_FALSE(none.cleared);
  // An entry added by a mere lookup would be written to scores.ini by the next write_scores().
  EXPECT_EQ(table.size(), 3u) << "custom_best adds no entry";
}

TEST_F(Catalogue, NamesScoresIniCannotHoldStayInMemory) {
  // In scores.ini the first '=' ends a key and a leading '#' makes the line a comment, so
  // "odd=name.h=1 ..." would read back under the key "odd". These customs still appear in the
  // catalogue.
  for (char const* id : {"odd=name", "#hash", "tab\tname"}) add(id, "title=t\n");
  add("plain", "title=t\n");
  testing::internal::CaptureStderr();
  ryx::reload_catalog();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ryx::customs().size(), 4u);
  EXPECT_NE(log.find("ryx customs: odd=name: its best scores are kept in memory only"), std::string::npos)
      << log;
  EXPECT_NE(log.find("ryx customs: #hash: its best scores are kept in memory only"), std::string::npos);
  EXPECT_EQ(log.find("plain"), std::string::npos);

  auto& table = ryx::custom_scores();
  table["odd=name.h"] = {1, 1, 1, 1, 1, true};
  table["#hash.h"] = {2, 2, 2, 2, 2, true};
  table["tab\tname.h"] = {3, 3, 3, 3, 3, true};
  table["plain.h"] = {4, 4, 4, 4, 4, true};
  // Leaving such entries out is no failure: the write reports success, and plain.h is the one
  // entry read back.
  ASSERT_TRUE(ryx::write_scores());
  table.clear();
  ryx::read_scores();
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(ryx::custom_best("plain", 'h').score, 4u);
}

TEST_F(Catalogue, UnwritableScoresIniIsLogged) {
  // A folder with something in it stands where the file belongs, and no file can be renamed over
  // it. The failed write must leave the score in memory.
  std::filesystem::create_directories(folder + "/scores.ini/x");
  ryx::custom_scores()["a.h"] = {1, 0, 0, 0, 0, false};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ryx::write_scores());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ryx customs: cannot write " + folder + "/scores.ini"), std::string::npos) << log;
  EXPECT_EQ(ryx::custom_best("a", 'h').score, 1u);
}

}  // namespace
