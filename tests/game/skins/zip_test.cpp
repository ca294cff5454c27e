// ZIP archives: the directory, entry decoding, the root strip and what
// damaged archives give, down to the import's outcome.
#include <gtest/gtest.h>

#include "game/skins/ryx_skin_osu.h"
#include "machine/config.h"
#include "skin_fixture.h"

using namespace skintest;

namespace {

// An 8 x 8 picture holding an opaque disc of radius 3.5, encoded as a real PNG, so the import
// tests have something to decode.
Bytes small_png() { return png(disc(8, 3.5f)); }

// Keys come out in the map's own order, and the tests compare them with lists written in sorted
// order.
std::vector<std::string> keys(ryx::Files const& f) {
  std::vector<std::string> k;
  for (auto const& [key, _] : f.map) k.push_back(key);
  return k;
}

// Copies the archive into shared ownership, so callers can pass the temporary that
// ZipWriter::bytes() returns.
bool read_zip(Bytes const& zip, ryx::Files& files) {
  return ryx::zip_files(std::make_shared<Bytes const>(zip), files);
}

}  // namespace

TEST(SkinZip, EntriesStoredAndDeflatedReadBack) {
  Bytes const text = text_bytes(std::string(5000, 'a') + "tail");
  ZipWriter zip;
  // Only the first two entries become keys: the folder entry and the nameless one are dropped. The
  // stored name shows the folding, with backslashes turned to slashes and letters to lower case;
  // get() folds the case of its argument too.
  zip.add("Dir\\Stored.TXT", text, 0).add("deflated.txt", text, 8).add("folder/", {}, 0).add("", text, 0);
  ryx::Files files;
  ASSERT_TRUE(read_zip(zip.bytes(), files));
  EXPECT_EQ(keys(files), (std::vector<std::string>{"deflated.txt", "dir/stored.txt"}));
  EXPECT_EQ(files.get("DIR/stored.txt"), text);
  EXPECT_EQ(files.get("Deflated.txt"), text);
  EXPECT_TRUE(files.get("missing.txt").empty());
}

TEST(SkinZip, EndRecordSearchWindow) {
  // the end record may start at most 65,999 bytes before the archive's end
  for (auto [comment, readable] : {std::pair<size_t, bool>{65999 - 22, true}, {66000 - 22, false}}) {
    // The end record takes 22 bytes before its comment, so 65,977 comment bytes put its start
    // 65,999 from the end, and one more puts it out of reach. Both comments exceed the 16-bit
    // length field, which ZipWriter caps at 65,535, so the readable case also shows that a
    // declared length short of the real one is accepted.
    ZipWriter zip;
    zip.add("a.txt", text_bytes("x"));
    zip.comment = comment;
    ryx::Files files;
    EXPECT_EQ(read_zip(zip.bytes(), files), readable) << comment;
  }
  ryx::Files files;
  EXPECT_TRUE(read_zip(ZipWriter{}.bytes(), files));  // 22 bytes, no entries
  EXPECT_TRUE(files.map.empty());
  // One byte less than the smallest possible end record.
  EXPECT_FALSE(read_zip(Bytes(21, 0), files));
}

TEST(SkinZip, CaseDuplicatesLaterWins) {
  ZipWriter zip;
  zip.add("HitCircle.PNG", text_bytes("first")).add("hitcircle.png", text_bytes("second"));
  ryx::Files files;
  ASSERT_TRUE(read_zip(zip.bytes(), files));
  EXPECT_EQ(files.map.size(), 1u);
  EXPECT_EQ(files.get("hitcircle.png"), text_bytes("second"));
}

TEST(SkinZip, RootStrip) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> keys;
  };
  // The folder of the shallowest skin.ini becomes the root: A/B/skin.ini turns into b/skin.ini,
  // and Top/A.png, outside the chosen folder, is dropped. Without a skin.ini, a single shared top
  // folder is removed, one level only, so x/b/c.png becomes b/c.png; two top folders stay as they
  // are.
  Case const cases[] = {
      {{"MySkin/skin.ini", "MySkin/hitcircle.png", "__MACOSX/MySkin/._hitcircle.png"},
       {"hitcircle.png", "skin.ini"}},
      {{"A/skin.ini", "A/B/skin.ini", "A/x.png"}, {"b/skin.ini", "skin.ini", "x.png"}},
      {{"skin.ini", "sub/skin.ini", "x.png"}, {"skin.ini", "sub/skin.ini", "x.png"}},
      {{"x/a.png", "x/b/c.png"}, {"a.png", "b/c.png"}},
      {{"a.png"}, {"a.png"}},
      {{"x/a.png", "y/b.png"}, {"x/a.png", "y/b.png"}},
      {{"Top/A.png", "second/skin.ini", "second/b.png"}, {"b.png", "skin.ini"}},
  };
  for (Case const& c : cases) {
    ZipWriter zip;
    // The contents are filler, since only the keys are compared.
    for (auto const& n : c.names) zip.add(n, text_bytes(n));
    ryx::Files files;
    ASSERT_TRUE(read_zip(zip.bytes(), files));
    ryx::strip_root(files);
    EXPECT_EQ(keys(files), c.keys) << c.names[0];
  }
}

// Each damaged archive: whether it reads, whether its hit circle reads, and
// the import's message; a failed import leaves no new folder.
TEST(SkinZip, DamagedArchiveTable) {
  struct Case {
    char const* what;
    // Runs after both entries are added, so entries[0] is the hit circle and entries[1] is
    // skin.ini. A plain function pointer, so the lambdas can't capture anything.
    void (*damage)(ZipWriter&);
    // What zip_files returns: damage to the end record or directory fails the whole archive, while
    // damage to one entry costs only that entry.
    bool readable;
    bool circle;  // hitcircle.png reads
  };
  Case const cases[] = {
      {"intact", [](ZipWriter&) {}, true, true},
      {"comment at the window", [](ZipWriter& z) { z.comment = 65999 - 22; }, true, true},
      {"comment past the window", [](ZipWriter& z) { z.comment = 66000 - 22; }, false, false},
      {"bad end signature", [](ZipWriter& z) { z.bad_end = true; }, false, false},
      {"bad central signature", [](ZipWriter& z) { z.bad_central = true; }, false, false},
      {"directory past the end", [](ZipWriter& z) { z.central_shift = 1000; }, false, false},
      {"more entries counted", [](ZipWriter& z) { z.count = 3; }, false, false},
      {"bad local signature", [](ZipWriter& z) { z.entries[0].bad_local = true; }, true, false},
      {"unknown method", [](ZipWriter& z) { z.entries[0].method = 12; }, true, false},
      {"short deflate stream",
       [](ZipWriter& z) { z.entries[0].size = std::int64_t(z.entries[0].data.size()) + 1; }, true, false},
      {"truncated deflate stream", [](ZipWriter& z) { z.entries[0].cut_stream = 4; }, true, false},
      {"stored, declaring size 0",
       [](ZipWriter& z) {
         // A stored stream is the PNG itself, so the packed size stays the true length while the
         // declared size says 0.
         z.entries[0].method = 0;
         z.entries[0].size = 0;
       },
       true, false},
      {"stored, sizes agree", [](ZipWriter& z) { z.entries[0].method = 0; }, true, true},
      {"data past the end", [](ZipWriter& z) { z.entries[0].packed = 1 << 20; }, true, false},
      {"entry over the size cap", [](ZipWriter& z) { z.entries[0].size = (64 << 20) + 1; }, true, false},
      {"MacOS resource fork beside",
       [](ZipWriter& z) { z.add("__MACOSX/Skin/._hitcircle.png", text_bytes("junk")); }, true, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    ZipWriter zip;
    zip.add("Skin/hitcircle.png", small_png());
    zip.add("Skin/skin.ini", text_bytes("[General]\n"));
    // Must come before bytes(), which turns the knobs into the written headers and streams.
    c.damage(zip);
    Bytes const bytes = zip.bytes();

    ryx::Files files;
    bool const readable = read_zip(bytes, files);
    EXPECT_EQ(readable, c.readable);
    if (readable) {
      ryx::strip_root(files);
      // An entry that can't be decoded gives empty bytes, just as a missing name does.
      EXPECT_EQ(!files.get("hitcircle.png").empty(), c.circle);
      EXPECT_EQ(files.get("skin.ini"), text_bytes("[General]\n"));  // the other entry is unaffected
    }

    // A new home for each case keeps the skins folder empty beforehand. The archive goes beside
    // that folder, so the listing below shows only what the import made.
    SkinsHome home;
    write_bytes(home.tmp / "Damaged.osk", bytes);
    std::string message;
    std::string const name = ryx::import_skin((home.tmp / "Damaged.osk").string(), message);
    if (!c.readable) {
      EXPECT_EQ(message, "That .osk could not be read.");
    } else if (!c.circle) {
      EXPECT_EQ(message, "No osu!standard pictures found in that skin (hitcircle, approachcircle, ...).");
    } else {
      EXPECT_EQ(message, "Imported Damaged (12 pictures).");
    }
    // The skin is named after the archive file, Damaged.osk, and not after the Skin folder inside
    // it.
    EXPECT_EQ(name, c.circle ? "Damaged" : "");
    EXPECT_EQ(names_in(home.skins()),
              c.circle ? std::vector<std::string>{"Damaged"} : std::vector<std::string>{});
  }
}

TEST(SkinZip, EntryNamesNeverLeaveTheDestination) {
  // names are only keys: whatever they say, the pack lands in skins/Escape
  for (auto const& names : {std::vector<std::string>{"../hitcircle.png", "../../../evil.png"},
                            std::vector<std::string>{"/hitcircle.png", "/../evil.png"}}) {
    SkinsHome home;
    ZipWriter zip;
    for (auto const& n : names) zip.add(n, small_png());
    write_bytes(home.tmp / "Escape.osk", zip.bytes());
    std::string message;
    EXPECT_EQ(ryx::import_skin((home.tmp / "Escape.osk").string(), message), "Escape") << names[0];
    // Joined to skins/Escape, "../hitcircle.png" would land in skins itself, so this folder and
    // skins are both listed in full.
    EXPECT_EQ(names_in(home.tmp.path), (std::vector<std::string>{"Escape.osk", "skins"}));
    EXPECT_EQ(names_in(home.skins()), std::vector<std::string>{"Escape"});
    // The same 12 pictures that a lone hit circle gives in the table above, so evil.png adds no
    // file.
    EXPECT_EQ(names_in(home.skins() / "Escape").size(), 12u);
  }
}
