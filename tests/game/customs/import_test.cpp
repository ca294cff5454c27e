// The import of custom ROMs and custom folders: the cartridge reader, the
// names an import takes, its messages, what it writes, and what it leaves
// when it fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "customs_fixture.h"
#include "game/customs/ryx_customs_inner.h"
#include "machine/config.h"
#include "platform/atomic_file.h"

using namespace game_files;
using namespace customs_test;

namespace {

// Entries are indexed by file number: names[n] and fat[n] describe the same file, and fat holds
// its start and end in the image, the end exclusive. The two overlays take entries as well, so the
// list is two longer than the named files.
TEST(RomFiles, NamesEachEntryFromTheNameTable) {
  Cart cart = game_cart();
  std::string dir = temp_folder();
  write_file(dir + "game.nds", cart.build());
  ryx::RomFiles rom;
  ASSERT_TRUE(rom.load(dir + "game.nds"));
  auto const numbers = cart.numbers();
  ASSERT_EQ(rom.names.size(), numbers.size() + 2);
  for (auto const& [path, n] : numbers) {
    EXPECT_EQ(rom.names[n], path);
    auto [start, end] = rom.fat[n];
    EXPECT_EQ(Bytes(rom.image.begin() + start, rom.image.begin() + end), cart.files.at(path)) << path;
  }
  EXPECT_EQ(rom.names[numbers.size()], "") << "the overlays have no name";
  std::filesystem::remove_all(dir);
}

TEST(RomFiles, DamagedImages) {
  std::string dir = temp_folder();
  // One sound image is the base; with() changes a single 32-bit word in a copy, so each case has
  // one kind of damage.
  Bytes const good = game_cart().build();
  struct Case {
    char const* what;
    Bytes image;
    bool loads;
  };
  auto with = [&](size_t at, u32 v) {
    Bytes b = good;
    Cart::put(b, at, v);
    return b;
  };
  // Header words 64 and 72 hold the offsets of the name table and the allocation table, and 76 the
  // latter's size. Offset 0xFFFFFFF8 plus the size wraps around in 32 bits to a small number that
  // would pass a plain comparison with the image's length. A name table starting at the end is
  // refused, but damage further inside it does not stop the load. The smallest image accepted here
  // is 512 bytes, as the first and last cases show.
  Case const cases[] = {
      {"shorter than a header", Bytes(good.begin(), good.begin() + 511), false},
      {"allocation table past the end", with(76, static_cast<u32>(good.size())), false},
      {"allocation table offset and size wrap", with(72, 0xFFFFFFF8u), false},
      {"name table past the end", with(64, static_cast<u32>(good.size())), false},
      {"name table's root entry past the end", with(64, static_cast<u32>(good.size() - 4)), true},
      {"root's sub-table past the end", with(Cart::get(good, 64), 0x7FFFFFFFu), true},
      {"nothing but a header", Bytes(512, 0), true},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    write_file(dir + "x.nds", k.image);
    ryx::RomFiles rom;
    EXPECT_EQ(rom.load(dir + "x.nds"), k.loads);
  }
  ryx::RomFiles rom;
  EXPECT_FALSE(rom.load(dir + "missing.nds"));
  EXPECT_FALSE(rom.load(dir)) << "a folder is no image";
  std::filesystem::remove_all(dir);
}

TEST(RomFiles, WalkEndsOnLoopsCutNamesAndBadNames) {
  std::string dir = temp_folder();
  Cart cart = game_cart();
  // These directory entries point back to directories already on the path; 0xF000 is the root, so
  // up and self both return to it. A walk that followed each one would not end.
  cart.links = {{"data/seq", "up", 0xF000}, {"data", "again", 0xF001}, {"", "self", 0xF000}};
  write_file(dir + "loops.nds", cart.build());
  ryx::RomFiles rom;
  ASSERT_TRUE(rom.load(dir + "loops.nds"));
  // Files must keep their plain path, not one that leads through a loop such as data/seq/up.
  for (auto const& [path, n] : cart.numbers()) EXPECT_EQ(rom.names[n], path);

  // a name table cut short inside an item: the names before it stay, the
  // cut one is what of it the image holds
  Cart one;
  one.files = {{"a.bin", bytes_of("a")}, {"b.bin", bytes_of("b")}};
  Bytes cut = one.build();
  u32 fnt = Cart::get(cut, 64);
  u32 sub = fnt + Cart::get(cut, fnt);
  // An item is a length byte followed by the name. a.bin takes 1 + 5 bytes, so b.bin's length sits
  // at sub + 6.
  cut[sub + 1 + 5] = 100;  // b.bin's length runs past the end
  // Eight bytes of the sub-table stay: the six of a.bin, then b.bin's length and its first letter.
  // That is why the second name comes out as "b".
  Bytes tail(cut.begin(), cut.begin() + sub + 8);
  // The allocation table is moved to offset 0 with 16 bytes, two entries of 8, so that it lies
  // inside the shortened image and the load gets as far as the names.
  Cart::put(tail, 72, 0);
  Cart::put(tail, 76, 16);
  write_file(dir + "cut.nds", tail);
  // The same RomFiles is loaded again, so the exact list below also shows that names of the
  // previous image do not linger.
  ASSERT_TRUE(rom.load(dir + "cut.nds"));
  EXPECT_EQ(rom.names, (std::vector<std::string>{"a.bin", "b"}));

  Cart bad;
  // Names become paths, so those that could step out of a folder or be cut short are refused. The
  // name with a NUL is built with its length, as a plain literal would end at the n.
  bad.files = {{".", bytes_of("1")},    {"..", bytes_of("2")},
               {"a\\b", bytes_of("3")}, {std::string("n\0l", 3), bytes_of("4")},
               {"ok", bytes_of("5")},   {"../x", bytes_of("6")}};
  write_file(dir + "bad.nds", bad.build());
  ASSERT_TRUE(rom.load(dir + "bad.nds"));
  std::vector<std::string> named;
  for (std::string const& n : rom.names)
    if (!n.empty()) named.push_back(n);
  EXPECT_EQ(named, (std::vector<std::string>{"ok"})) << "nor is the directory .., with its x";
  std::filesystem::remove_all(dir);
}

TEST(ImportNames, TitlesFolderNamesAndDisplayTitles) {
  struct Case {
    char const* file;
    char const* folder;
    char const* shown;
  };
  // The title is the file name without .nds, the FG_ prefix and the stage prefix; text in a closed
  // pair of brackets is taken instead of the whole name. A stage prefix with nothing after it
  // stays, hence "SS05_SS05_". Folder names turn other bytes into '_', one per byte, so the
  // two-byte letter gives two, and an empty title becomes "custom". The shown title turns '_' into
  // a space and puts one before a capital that follows a small letter.
  Case const cases[] = {
      {"FG_SS05_MySong.nds", "SS05_MySong", "My Song"},
      {"Pack (SS05_cool_track).nds", "SS05_cool_track", "cool track"},
      {"Song (x.nds", "SS05_Song__x", "Song (x"},
      {"a) b (c.nds", "SS05_a__b__c", "a) b (c"},
      {"SS05_.nds", "SS05_SS05_", "SS05 "},
      {"\xC3\x9C"
       "ber.nds",
       "SS05___ber",
       "\xC3\x9C"
       "ber"},
      {"Pack ().nds", "SS05_custom", ""},
      {"FG_.nds", "SS05_custom", ""},
      {"My_coolSong.nds", "SS05_My_coolSong", "My cool Song"},
      {"SS05_x.v2.nds", "SS05_x_v2", "x.v2"},
      {"noext", "SS05_noext", "noext"},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.file);
    std::string title = ryx::rom_title(k.file, "SS05");
    EXPECT_EQ("SS05_" + ryx::sanitize(title), k.folder);
    EXPECT_EQ(ryx::display_title(title), k.shown);
  }
  EXPECT_EQ(ryx::base_name("/a/b/Song.nds"), "Song.nds");
  // Trailing slashes are dropped before the last part is taken, as a folder's path may end in
  // them; "/" alone stays itself.
  EXPECT_EQ(ryx::base_name("/a/b/folder//"), "folder");
  EXPECT_EQ(ryx::base_name("folder"), "folder");
  EXPECT_EQ(ryx::base_name("/"), "/");
}

// A user's cartridge and a customs folder of their own.
class Import : public CustomsFolder {
 protected:
  // Path of the cartridge image that g_cfg.rom names. A test that changes cart has to write it
  // here again for an import to see the change.
  std::string mine;
  Cart cart = game_cart();

  void SetUp() override {
    // The base comes first: it makes root, which the cartridge's path is built from.
    CustomsFolder::SetUp();
    mine = root + "game.nds";
    write_file(mine, cart.build());
    g_cfg.rom = mine;
  }

  // A custom ROM made from the user's cartridge with changed files.
  std::string custom(std::string const& name, std::map<std::string, Bytes> const& changes) {
    // Changes go into a copy, so cart stays equal to the image in mine. Use paths the cartridge
    // already has: a new one would add an entry, and an import refuses a file table that differs
    // from the user's.
    Cart c = cart;
    for (auto const& [path, bytes] : changes) c.files[path] = bytes;
    std::string path = root + name;
    write_file(path, c.build());
    return path;
  }

  // Runs one import and hands back its message, and the log if asked for. GoogleTest allows one
  // stderr capture at a time, so don't call this while another is open.
  std::string import(std::string const& path, std::string* log = nullptr) {
    testing::internal::CaptureStderr();
    std::string message = ryx::customs_import(path);
    std::string err = testing::internal::GetCapturedStderr();
    if (log) *log = err;
    return message;
  }

  std::string text(std::string const& path) {
    Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
  }
};

TEST_F(Import, CustomRomTwice) {
  Bytes chart = bytes_of("a new hard chart of another length");
  // One file differs from the user's cartridge, so one is stored: an import keeps the changes, not
  // the whole ROM.
  std::string rom = custom("FG_SS05_MySong.nds", {{"data/seq/SS05_hard.seq_", chart}});
  std::string log;
  std::string message = import(rom, &log);
  std::string dest = folder + "/SS05_MySong";
  EXPECT_EQ(message,
            "Imported \"My Song\" over SS05 (1 files). Its title and artist are in " + dest + "/custom.ini.");
  EXPECT_NE(log.find("ryx customs: imported " + rom + ": 1 files, over SS05\n"), std::string::npos) << log;
  // The stage comes from the chart's name, and SS05 has the stage_index 4. The artist line is
  // written empty for the user to fill in.
  EXPECT_EQ(text(dest + "/custom.ini"),
            "title=My Song\nartist=\nstage=SS05\nstage_index=4\nreplaces=SS05\nimported_from=" + rom +
                "\nfile=data/seq/SS05_hard.seq_\n");
  // Stored files lie flat in files/, each '/' of the path turned into "__"; custom.ini keeps the
  // real path.
  EXPECT_EQ(read_file(dest + "/files/data__seq__SS05_hard.seq_"), chart);
  EXPECT_EQ(tree(dest), (std::vector<std::string>{
                            "d files", "f custom.ini " + std::to_string(text(dest + "/custom.ini").size()),
                            "f files/data__seq__SS05_hard.seq_ " + std::to_string(chart.size())}));

  // A ROM whose folder name is taken gets a numbered folder, _2 and then _3, and nothing existing
  // is overwritten. The number shows in the folder alone, so both custom.ini texts are equal.
  EXPECT_EQ(import(rom), "Imported \"My Song\" over SS05 (1 files). Its title and artist are in " + dest +
                             "_2/custom.ini.");
  EXPECT_EQ(text(dest + "_2/custom.ini"), text(dest + "/custom.ini"));
  EXPECT_NE(import(rom).find(dest + "_3/custom.ini."), std::string::npos);

  // the catalogue is loaded again after each import
  ASSERT_EQ(ryx::customs().size(), 3u);
  for (ryx::Custom const& c : ryx::customs()) {
    EXPECT_EQ(c.title, "My Song");
    EXPECT_EQ(c.stage, "SS05");
    EXPECT_EQ(c.stage_index, 4);
    EXPECT_EQ(c.files, (std::vector<std::string>{"data/seq/SS05_hard.seq_"}));
    EXPECT_EQ(c.extra.at("imported_from"), rom);
  }
}

TEST_F(Import, EveryChangedFileInEntryOrderAndTheLastChartNamesTheStage) {
  // Two charts differ, SS01 and SS05. SS05 comes later in the cartridge's entry order and so names
  // the stage.
  std::string rom =
      custom("Pack (SS05_cool_track).nds", {{"data/seq/SS05_hard.seq_", bytes_of("SS05hard CHART")},
                                            {"data/seq/SS01_normal.seq_", bytes_of("x")},
                                            {"data/3d/marker.ntft", Bytes(300, 0x12)},
                                            {"data/sound_data.sdat", Bytes()}});
  std::string dest = folder + "/SS05_cool_track";
  EXPECT_EQ(import(rom), "Imported \"cool track\" over SS05 (4 files). Its title and artist are in " + dest +
                             "/custom.ini.");
  std::string ini = text(dest + "/custom.ini");
  // Files are listed in the cartridge's entry order, not by path: sound_data.sdat comes before
  // 3d/marker.ntft, though it sorts after it.
  EXPECT_NE(ini.find("\nfile=data/sound_data.sdat\nfile=data/3d/marker.ntft\nfile=data/seq/SS01_normal.seq_\n"
                     "file=data/seq/SS05_hard.seq_\n"),
            std::string::npos)
      << ini;
  EXPECT_EQ(read_file(dest + "/files/data__3d__marker.ntft"), Bytes(300, 0x12));
  EXPECT_EQ(read_file(dest + "/files/data__sound_data.sdat"), Bytes());
  // Empty bytes alone would not prove that the emptied file was written, so its presence is
  // checked too.
  EXPECT_TRUE(exists(dest + "/files/data__sound_data.sdat"));
  EXPECT_EQ(read_file(dest + "/files/data__seq__SS01_normal.seq_"), bytes_of("x"));
}

TEST_F(Import, LineBreaksInTheFileNameStayInTheirLine) {
  // Copied as it is, this name would put the lines "stage_index=-5" and "file=x.nds" into
  // custom.ini, and they would be read as settings.
  std::string rom =
      custom("FG_SS05_a\nstage_index=-5\r\nfile=x.nds", {{"data/seq/SS05_hard.seq_", bytes_of("n")}});
  import(rom);
  ASSERT_EQ(ryx::customs().size(), 1u);
  ryx::Custom const& c = ryx::customs()[0];
  // Each line-break character becomes one space, so CR LF leaves two before "file". The single
  // space in "stage index" was an underscore.
  EXPECT_EQ(c.title, "a stage index=-5  file=x");
  EXPECT_EQ(c.stage_index, 4);
  EXPECT_EQ(c.files, (std::vector<std::string>{"data/seq/SS05_hard.seq_"}));
  std::string flat = rom;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::replace(flat.begin(), flat.end(), '\r', ' ');
  EXPECT_EQ(c.extra.at("imported_from"), flat);
}

TEST_F(Import, RefusedRomsLeaveTheCustomsFolderAsItWas) {
  write_text(folder + "/kept/custom.ini", "title=kept\n");
  write_text(folder + "/scores.ini", "kept.h=1 2 3 4 5 1\n");
  // The listing holds names and sizes, so a leftover folder, a temporary file or a grown
  // scores.ini would show up as a difference.
  auto const before = tree(folder);
  u32 const hard = cart.numbers().at("data/seq/SS05_hard.seq_");

  // The chart is changed before the damage is done. The ROM would otherwise be importable, which
  // leaves the damage as the one reason to refuse it.
  auto damaged = [&](std::string const& name, auto change) {
    Cart c = cart;
    c.files["data/seq/SS05_hard.seq_"] = bytes_of("changed");
    Bytes b = c.build();
    change(b);
    write_file(root + name, b);
    return root + name;
  };
  Cart other = cart;
  // The files are the user's own; the different game code alone makes this another game's
  // cartridge.
  other.code = "KZMJ";
  write_file(root + "Other.nds", other.build());
  Cart longer = cart;
  // More entries without a name give a file table of another length, so entry numbers could no
  // longer be matched with the user's.
  longer.unnamed = 3;
  longer.files["data/seq/SS05_hard.seq_"] = bytes_of("changed");
  write_file(root + "Longer.nds", longer.build());
  write_file(root + "Tiny.nds", Bytes(100, 0));

  struct Case {
    std::string path, message;
  };
  // Picture.nds and Test.nds do change files, but neither is a story stage's chart: a .seq_ name
  // is not enough.
  Case const cases[] = {
      {custom("Same.nds", {}), "Same.nds changes nothing of this game's files."},
      {custom("Picture.nds", {{"data/3d/marker.ntft", Bytes(300, 0)}}),
       "Picture.nds changes no story stage's chart (not a custom Customs can play)."},
      {custom("Test.nds", {{"data/seq/test_a.seq_", bytes_of("t")}}),
       "Test.nds changes no story stage's chart (not a custom Customs can play)."},
      {root + "Other.nds", "Other.nds is not a custom of Velvet Rush."},
      {root + "Longer.nds", "Longer.nds's file table is not this game's."},
      {damaged("Past.nds",
               [&](Bytes& b) {
                 // Word 72 locates the allocation table and entries are 8 bytes, so this reads
                 // where the chart starts. The new end is one byte past the image, the smallest
                 // overrun.
                 u32 start = Cart::get(b, Cart::get(b, 72) + 8 * hard);
                 Cart::set_range(b, hard, start, static_cast<u32>(b.size()) + 1);
               }),
       "Past.nds is damaged: its file table puts data/seq/SS05_hard.seq_ outside the file."},
      {damaged("Reversed.nds",
               [&](Bytes& b) {
                 u32 start = Cart::get(b, Cart::get(b, 72) + 8 * hard);
                 // The start now lies 4 bytes after the end. Both are inside the image, so a check
                 // of the end alone would accept them, and an unsigned length would be huge.
                 Cart::set_range(b, hard, start + 4, start);
               }),
       "Reversed.nds is damaged: its file table puts data/seq/SS05_hard.seq_ outside the file."},
      {root + "Tiny.nds", "Could not read Tiny.nds."},
      {root + "Missing.nds", "Could not read Missing.nds."},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(import(k.path), k.message);
    EXPECT_EQ(tree(folder), before);
  }
  // the user's own cartridge unreadable
  g_cfg.rom = root + "gone.nds";
  EXPECT_EQ(import(custom("FG_SS05_x.nds", {{"data/seq/SS05_hard.seq_", bytes_of("new")}})),
            "Could not read FG_SS05_x.nds.");
  EXPECT_EQ(tree(folder), before);
  EXPECT_EQ(ryx::customs().size(), 1u);
}

TEST_F(Import, LoopingDirectoriesStillImport) {
  Cart c = cart;
  c.links = {{"data/seq", "up", 0xF000}};
  // The changed chart proves that files are still compared and named when both images loop.
  c.files["data/seq/SS01_hard.seq_"] = bytes_of("looped");
  write_file(root + "Loop.nds", c.build());
  // both images loop: names come from the user's
  cart.links = c.links;
  write_file(mine, cart.build());
  EXPECT_EQ(import(root + "Loop.nds"), "Imported \"Loop\" over SS01 (1 files). Its title and artist are in " +
                                           folder + "/SS01_Loop/custom.ini.");
}

TEST_F(Import, FoldersThatCannotBeMade) {
  // A plain file stands where a parent folder is needed, so making the folders below it fails
  // whatever the user's rights.
  write_text(root + "plain", "not a folder");
  g_cfg.ports["customs-dir"] = root + "plain/customs";
  ryx::reload_catalog();
  EXPECT_EQ(import(custom("FG_SS05_x.nds", {{"data/seq/SS05_hard.seq_", bytes_of("new")}})),
            "Could not make " + root + "plain/customs/SS05_x.");
}

// Writes past the file-size limit fail with EFBIG instead of killing the
// process, as on a full disk.
class FullDisk : public Import {
 protected:
  // TearDown restores whatever this holds, so a test of this fixture has to call limit(), which
  // fills it.
  rlimit saved{};
  void (*old_handler)(int) = nullptr;

  void limit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    // Ignored before the limit drops: by default SIGXFSZ ends the process at the first write that
    // is too long.
    old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The hard limit stays as it was, since an ordinary process cannot raise that again and
    // TearDown has to restore the old value.
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  void TearDown() override {
    // The limit is lifted before the old handler returns, so no write can meet the small limit
    // with the signal active again.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    Import::TearDown();
  }
};

TEST_F(FullDisk, NothingOfAFailedImportStays) {
  // All sources are written before limit(): the 200000 bytes of either one would not fit under the
  // 100000 allowed afterwards.
  std::string rom = custom("FG_SS05_MySong.nds", {{"data/seq/SS05_hard.seq_", Bytes(200000, 0x33)}});
  write_text(root + "Shared/custom.ini", "title=shared\n");
  write_text(root + "Shared/files/data__seq__SS01_hard.seq_", std::string(200000, 'c'));
  auto const before = tree(folder);
  limit(100000);
  EXPECT_EQ(import(rom),
            "Could not write " + folder + "/SS05_MySong/files/data__seq__SS05_hard.seq_: File too large.");
  // The import had already made its folder when the write failed, so an equal listing shows that
  // it cleaned up after itself.
  EXPECT_EQ(tree(folder), before);
  EXPECT_EQ(import(root + "Shared"), "Could not copy " + root + "Shared: File too large");
  EXPECT_EQ(tree(folder), before);
  EXPECT_TRUE(ryx::customs().empty());
}

TEST_F(Import, CustomFolder) {
  write_text(root + "My Pack/custom.ini", "title=Shared\nstage_index=3\nart=art.png\n");
  write_text(root + "My Pack/art.png", "png");
  write_text(root + "My Pack/files/data__seq__SS04_hard.seq_", "chart");
  std::filesystem::create_directories(root + "My Pack/empty");
  std::string log;
  // The trailing slash is dropped for the name, and "My Pack" keeps its space: a folder's name is
  // taken as it is, unlike a ROM's title. The log shows the path as given.
  EXPECT_EQ(import(root + "My Pack/", &log), "Imported the folder My Pack.");
  EXPECT_NE(log.find("ryx customs: imported the folder " + root + "My Pack/\n"), std::string::npos) << log;
  EXPECT_EQ(tree(folder + "/My Pack"), tree(root + "My Pack"));
  EXPECT_EQ(text(folder + "/My Pack/files/data__seq__SS04_hard.seq_"), "chart");
  ASSERT_EQ(ryx::customs().size(), 1u);
  EXPECT_EQ(ryx::customs()[0].id, "My Pack");
  EXPECT_EQ(ryx::customs()[0].title, "Shared");

  // A new file in the source would reveal a merge into the existing copy. A folder whose name is
  // taken is refused, where a ROM would get a number.
  write_text(root + "My Pack/new.txt", "later");
  auto const before = tree(folder);
  EXPECT_EQ(import(root + "My Pack"), "A custom named My Pack is already there.");
  EXPECT_EQ(tree(folder), before);

  std::filesystem::create_directories(root + "Not one/files");
  EXPECT_EQ(import(root + "Not one"), "Not one has no custom.ini: not a custom's folder.");
  EXPECT_EQ(tree(folder), before);
}

// It has to be global: the hook that fills it is a lambda without captures.
std::vector<std::string> g_made;  // new files of atomic writes, in order

TEST_F(Import, CustomIniIsWrittenLastAndTmpNamesSurvive) {
  std::string src = root + "Tmp/";
  write_text(src + "custom.ini", "title=t\n");
  // An atomic write of custom.ini goes through a new file called custom.ini.tmp, the very name of
  // this file. Copied in the wrong order, the one would destroy the other.
  write_text(src + "custom.ini.tmp", "not the marker");
  // A directory is listed in no set order, so twenty pairs on two levels make it unlikely that a
  // copy without an order of its own gets them all right.
  for (int i = 0; i < 20; ++i) {
    std::string name = "f" + std::to_string(i);
    write_text(src + "sub/" + name, name);
    write_text(src + "sub/" + name + ".tmp", name + " tmp");
    write_text(src + name + ".tmp", name + " top tmp");
    write_text(src + name, name + " top");
  }
  g_made.clear();
  g_atomic_write_seam = [](char const* temp, bool created) {
    // The hook also runs for steps that create nothing; those would upset the counts below.
    if (created) g_made.push_back(std::filesystem::path(temp).filename().string());
  };
  EXPECT_EQ(import(src), "Imported the folder Tmp.");
  EXPECT_EQ(tree(folder + "/Tmp"), tree(src));
  for (auto const& e : std::filesystem::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    std::string rel = std::filesystem::relative(e.path(), src).string();
    EXPECT_EQ(read_file(folder + "/Tmp/" + rel), read_file(e.path().string())) << rel;
  }
  // custom.ini's new file, then that of custom.ini.tmp, come last
  ASSERT_EQ(g_made.size(), 82u);
  EXPECT_EQ(g_made[80], "custom.ini.tmp");
  EXPECT_EQ(g_made[81], "custom.ini.tmp.tmp");

  // A ROM import keeps the same order: stored files first, custom.ini at the end.
  g_made.clear();
  import(custom("FG_SS05_x.nds", {{"data/seq/SS05_hard.seq_", bytes_of("n")},
                                  { "data/3d/marker.ntft",
                                    Bytes(1) }}));
  // The hook is global and would go on recording in later tests.
  g_atomic_write_seam = nullptr;
  EXPECT_EQ(g_made, (std::vector<std::string>{"data__3d__marker.ntft.tmp", "data__seq__SS05_hard.seq_.tmp",
                                              "custom.ini.tmp"}));
}

TEST_F(Import, FolderLinksAndSpecialFilesAreNotCopied) {
  std::string src = root + "Linked/";
  write_text(src + "custom.ini", "title=l\n");
  write_text(root + "outside.txt", "outside");
  std::filesystem::create_directories(root + "outside_dir");
  std::filesystem::create_symlink(root + "outside.txt", src + "file_link");
  std::filesystem::create_directory_symlink(root + "outside_dir", src + "dir_link");
  // Opening a pipe to read waits for a writer, so a copy that tried would hang the test.
  ASSERT_EQ(mkfifo((src + "pipe").c_str(), 0600), 0);
  std::string log;
  EXPECT_EQ(import(src, &log), "Imported the folder Linked.");
  // The links are left out altogether, neither followed nor made again. The 8 is the length of
  // "title=l" with its line feed.
  EXPECT_EQ(tree(folder + "/Linked"), (std::vector<std::string>{"f custom.ini 8"}));
  for (char const* name : {"file_link", "dir_link", "pipe"})
    EXPECT_NE(log.find("ryx customs: " + src + name + " is a link or a special file: not copied"),
              std::string::npos)
        << log;
}

TEST_F(Import, FolderHoldingTheCustomsFolderIsRefused) {
  std::string outer = root + "outer";
  write_text(outer + "/custom.ini", "title=x\n");
  // The copy would go to outer/deep/customs/outer, inside its own source, and could meet its own
  // output while walking it.
  g_cfg.ports["customs-dir"] = outer + "/deep/customs";
  ryx::reload_catalog();
  EXPECT_EQ(import(outer), "Could not copy " + outer + ": the customs folder is inside it");
  EXPECT_FALSE(exists(outer + "/deep/customs/outer"));

  // the customs folder itself, with a custom.ini of its own
  write_text(outer + "/deep/customs/custom.ini", "");
  EXPECT_EQ(import(outer + "/deep/customs"),
            "Could not copy " + outer + "/deep/customs: the customs folder is inside it");
  // through a link to it
  std::filesystem::create_directory_symlink(outer, root + "link");
  // The link has to be resolved for this check, as its own path does not contain the customs
  // folder. The message keeps the path as given.
  EXPECT_EQ(import(root + "link"), "Could not copy " + root + "link: the customs folder is inside it");
  EXPECT_EQ(tree(outer + "/deep/customs"), (std::vector<std::string>{"f custom.ini 0"}));
}

TEST_F(Import, PlayedCustomFoundAgainAfterAnImport) {
  write_text(folder + "/SS09_played/custom.ini", "stage_index=5\n");
  ryx::reload_catalog();
  // The played custom is the first and sole one now. The imported SS01 sorts ahead of stage_index
  // 5 and pushes it to second place, so the pointer has to be renewed.
  ryx::set_custom_playing(&ryx::customs()[0]);
  import(custom("FG_SS01_Early.nds", {{ "data/seq/SS01_easy.seq_", bytes_of("e") }}));
  ASSERT_EQ(ryx::customs().size(), 2u);
  ASSERT_NE(ryx::custom_playing(), nullptr);
  EXPECT_EQ(ryx::custom_playing(), &ryx::customs()[1]);
  EXPECT_EQ(ryx::custom_playing()->id, "SS09_played");
  // a failed import reloads too
  import(root + "Missing.nds");
  EXPECT_EQ(ryx::custom_playing()->id, "SS09_played");
}

TEST_F(Import, AtStartUp) {
  // The score exists before its custom does. Its key is the folder name the import will choose, a
  // dot and the difficulty, which is how the two meet below.
  write_text(folder + "/scores.ini", "SS05_MySong.h=900 1 2 3 4 1\n");
  std::string rom = custom("FG_SS05_MySong.nds", {{"data/seq/SS05_hard.seq_", bytes_of("new")}});
  g_cfg.ports["customs-import"] = rom;
  testing::internal::CaptureStderr();
  // Called inside a capture of its own, as the import's message goes to the log here instead of
  // being returned.
  ryx::customs_init();
  std::string log = testing::internal::GetCapturedStderr();
  std::string dest = folder + "/SS05_MySong";
  EXPECT_NE(log.find("ryx customs: Imported \"My Song\" over SS05 (1 files). Its title and artist are in " +
                     dest + "/custom.ini.\n"),
            std::string::npos)
      << log;
  // The count is taken after the import, so the new custom is part of it.
  EXPECT_NE(log.find("ryx customs: 1 in " + folder + " (RYX)\n"), std::string::npos) << log;
  ASSERT_EQ(ryx::customs().size(), 1u);
  EXPECT_EQ(ryx::custom_best(ryx::customs()[0].id, 'h').score, 900u);
}

}  // namespace
