// The read-only cartridge view: header, file system walk, files, banner.
#include "platform/cart_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "temp_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& v, std::uint32_t at, std::uint32_t x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
void put32(Bytes& v, std::uint32_t at, std::uint32_t x) {
  put16(v, at, x & 0xFFFF);
  put16(v, at + 2, x >> 16);
}

// A directory of the fixture: its entries, each a file (dir < 0) or a
// sub-directory (the index of another directory, taken as id 0xF000 + dir).
struct Entry {
  std::string name;
  int dir = -1;
};
using Tree = std::vector<std::vector<Entry>>;

constexpr std::uint32_t kFnt = 0x200;

// A dump with the tree's name table at 0x200, the allocation table after
// it, and file i holding i + 1 bytes of value i from 0x4000 + 0x40 * i.
// Files are numbered in the order of the directories, then of the lists.
Bytes dump(Tree const& tree, std::uint32_t size = 0x8000) {
  Bytes v(size, 0xEE);
  std::memset(v.data(), 0, 0x200);
  std::memcpy(v.data() + 0x0C, "VLVE", 4);
  std::uint32_t at = kFnt + 8 * static_cast<std::uint32_t>(tree.size());
  std::uint32_t file = 0;
  for (size_t d = 0; d < tree.size(); ++d) {
    put32(v, kFnt + 8 * static_cast<std::uint32_t>(d), at - kFnt);
    put16(v, kFnt + 8 * static_cast<std::uint32_t>(d) + 4, file);
    for (auto const& e : tree[d]) {
      v[at++] = static_cast<std::uint8_t>(e.name.size() | (e.dir >= 0 ? 0x80 : 0));
      std::memcpy(v.data() + at, e.name.data(), e.name.size());
      at += static_cast<std::uint32_t>(e.name.size());
      if (e.dir >= 0) {
        put16(v, at, 0xF000 + static_cast<std::uint32_t>(e.dir));
        at += 2;
      } else {
        ++file;
      }
    }
    v[at++] = 0;
  }
  std::uint32_t fat = (at + 15) & ~15u;
  put32(v, 0x40, kFnt);
  put32(v, 0x44, at - kFnt);
  put32(v, 0x48, fat);
  put32(v, 0x4C, file * 8);
  for (std::uint32_t i = 0; i < file; ++i) {
    std::uint32_t start = 0x4000 + 0x40 * i;
    put32(v, fat + 8 * i, start);
    put32(v, fat + 8 * i + 4, start + i + 1);
    std::memset(v.data() + start, static_cast<int>(i), i + 1);
  }
  return v;
}

CartView view_of(Bytes b) {
  CartView v;
  v.assign(std::move(b));
  return v;
}

Tree const kTree = {
    {{"readme.txt"}, {"data", 1}, {"z.bin"}},
    {{"a.bin"}, {"3d", 2}, {"b.bin"}},
    {{"marker.ntft"}},
};

TEST(CartView, HeaderFieldsAndTheFileSystem) {
  CartView v = view_of(dump(kTree));
  ASSERT_TRUE(v.has_header());
  CartHeader h = v.header();
  EXPECT_EQ(std::string(h.game_code, 4), "VLVE");
  EXPECT_EQ(h.fnt_offset, kFnt);
  EXPECT_EQ(h.fat_size, 5u * 8);
  EXPECT_EQ(h.banner_offset, 0u);
  // ids follow the lists in order; sub-directories take none
  std::map<std::string, std::uint16_t> const want = {
      {"readme.txt", 0}, {"z.bin", 1}, {"data/a.bin", 2}, {"data/b.bin", 3}, {"data/3d/marker.ntft", 4}};
  EXPECT_EQ(v.files(), want);
  EXPECT_EQ(v.file("data/3d/marker.ntft"), Bytes(5, 4));
  EXPECT_EQ(v.file("readme.txt"), Bytes(1, 0));
  std::uint32_t s = 0, e = 0;
  ASSERT_TRUE(v.file_range("z.bin", &s, &e));
  EXPECT_EQ(s, 0x4040u);
  EXPECT_EQ(e, 0x4042u);
  for (char const* unknown : {"", "data", "data/", "/readme.txt", "README.TXT", "data/3d"})
    EXPECT_TRUE(v.file(unknown).empty()) << unknown;
}

TEST(CartView, BadAllocationEntriesGiveNoFile) {
  Bytes base = dump(kTree);
  std::uint32_t fat = base[0x48] | base[0x49] << 8;
  struct Case {
    char const* what;
    std::uint32_t start, end;
  };
  for (auto const& c : std::vector<Case>{{"empty", 0x4000, 0x4000},
                                         {"reversed", 0x4010, 0x4000},
                                         {"past the end", 0x4000, 0x8001},
                                         {"far past the end", 0xFFFFFF00, 0xFFFFFFFF}}) {
    Bytes b = base;
    put32(b, fat + 8 * 1, c.start);
    put32(b, fat + 8 * 1 + 4, c.end);
    CartView v = view_of(b);
    EXPECT_TRUE(v.file("z.bin").empty()) << c.what;
    EXPECT_EQ(v.file("readme.txt").size(), 1u) << c.what;
  }
  // an allocation table past the dump's end
  Bytes b = base;
  put32(b, 0x48, 0x7FFC);
  EXPECT_TRUE(view_of(b).file("readme.txt").empty());
  EXPECT_EQ(view_of(b).files().size(), 5u);
}

TEST(CartView, WalkIsBoundedInDepthAndVisitsEachDirectoryOnce) {
  // a chain of 18 nested directories d0/d1/.../d17, each with one file
  Tree deep(19);
  for (int d = 0; d < 18; ++d) deep[d] = {{"f" + std::to_string(d)}, {"d" + std::to_string(d), d + 1}};
  deep[18] = {{"bottom"}};
  CartView v = view_of(dump(deep));
  std::string path;
  for (int d = 0; d <= 18; ++d) {
    std::string name = path + (d == 18 ? "bottom" : "f" + std::to_string(d));
    EXPECT_EQ(v.files().count(name), d <= 16 ? 1u : 0u) << "depth " << d;
    if (d < 18) path += "d" + std::to_string(d) + "/";
  }

  // directories that lead back to the root and to themselves
  Tree loop = {
      {{"top"}, {"sub", 1}, {"again", 0}},
      {{"inner"}, {"self", 1}, {"up", 0}},
  };
  CartView l = view_of(dump(loop));
  EXPECT_EQ(l.files(), (std::map<std::string, std::uint16_t>{{"top", 0}, {"sub/inner", 1}}));
}

TEST(CartView, LaterEntryWithTheSamePathWinsAndShortDumpsHaveNoFiles) {
  Tree twice = {{{"x.bin"}, {"x.bin"}}};
  EXPECT_EQ(view_of(dump(twice)).files().at("x.bin"), 1u);

  Bytes small = dump(kTree);
  small.resize(511);
  CartView v = view_of(small);
  EXPECT_FALSE(v.has_header());
  EXPECT_TRUE(v.files().empty());
  EXPECT_TRUE(v.file("readme.txt").empty());
  CartBanner b;
  EXPECT_FALSE(v.banner(&b));
  EXPECT_EQ(CartView().header().fnt_offset, 0u);

  // a name table whose lists run off the end of the dump
  Bytes cut = dump(kTree);
  put32(cut, kFnt, 0x7FF0 - kFnt);
  std::memset(cut.data() + 0x7FF0, 0x05, 0x10);  // names of 5 bytes up to the end
  CartView c = view_of(cut);
  EXPECT_FALSE(c.files().empty());
}

// Banner bytes: pixel (x, y) of the icon has colour index (x + y) % 16.
Bytes with_banner(std::uint32_t at) {
  Bytes v = dump(kTree, 0x8000);
  put32(v, 0x68, at);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int tile = (y / 8) * 4 + x / 8;
      std::uint32_t byte = at + 0x20 + tile * 32 + (y % 8) * 4 + (x % 8) / 2;
      int index = (x + y) % 16;
      v[byte] = static_cast<std::uint8_t>(x & 1 ? (v[byte] & 0x0F) | index << 4 : (v[byte] & 0xF0) | index);
    }
  for (int i = 0; i < 16; ++i)
    put16(v, at + 0x220 + 2 * i, i == 0 ? 0x7FFF : (i & 31) | (31 - i) << 5 | 1u << 10);
  auto title = [&](std::uint32_t from, std::u16string const& t) {
    for (int i = 0; i < 128; ++i) put16(v, from + 2 * i, i < static_cast<int>(t.size()) ? t[i] : 0);
  };
  title(at + 0x240, u"\u30d9\u30eb\u30d9\u30c3\u30c8\nPublisher");
  title(at + 0x340, u"Velvet Rush\nCaf\u00e9 \U0001F3B5\nPublisher");
  return v;
}

TEST(CartView, BannerIconPaletteAndTitles) {
  CartView v = view_of(with_banner(0x6000));
  CartBanner b;
  ASSERT_TRUE(v.banner(&b));
  // entry 0 is transparent, whatever its colour
  EXPECT_EQ(b.palette[0] | b.palette[1] | b.palette[2] | b.palette[3], 0);
  EXPECT_EQ(b.palette[4 * 3 + 0], 3 * 255 / 31);
  EXPECT_EQ(b.palette[4 * 3 + 1], 28 * 255 / 31);
  EXPECT_EQ(b.palette[4 * 3 + 2], 255 / 31);
  EXPECT_EQ(b.palette[4 * 3 + 3], 255);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int index = (x + y) % 16;
      ASSERT_EQ(std::memcmp(&b.icon[4 * (y * 32 + x)], &b.palette[4 * index], 4), 0) << x << "," << y;
    }
  EXPECT_EQ(b.title_ja, "\xE3\x83\x99\xE3\x83\xAB\xE3\x83\x99\xE3\x83\x83\xE3\x83\x88\nPublisher");
  // each unit by itself: the two halves of a surrogate pair are not joined
  EXPECT_EQ(b.title_en, "Velvet Rush\nCaf\xC3\xA9 \xED\xA0\xBC\xED\xBE\xB5\nPublisher");

  CartView none = view_of(dump(kTree));
  EXPECT_FALSE(none.banner(&b));
  Bytes cut = with_banner(0x6000);
  put32(cut, 0x68, 0x8000 - kCartBannerBytes + 1);
  EXPECT_FALSE(view_of(cut).banner(&b));
}

TEST(CartView, GameCodeAndTitleLine) {
  struct Code {
    char const* bytes;
    char const* code;
    bool ok;
  };
  for (auto const& c : std::vector<Code>{{"VLVE", "VLVE", true},
                                         {"KZ2J", "KZ2J", true},
                                         {"VL\x01E", "VL", false},
                                         {"vLVE", "", false},
                                         {"AB[C", "AB", false},
                                         {"0Z9Z", "0Z9Z", true}}) {
    CartHeader h;
    std::memcpy(h.game_code, c.bytes, 4);
    EXPECT_EQ(cart_game_code(h), c.code) << c.bytes;
    EXPECT_EQ(cart_game_code_ok(h), c.ok) << c.bytes;
  }
  struct Line {
    char const* title;
    char const* line;
  };
  for (auto const& c : std::vector<Line>{{"Velvet Rush\nPublisher", "Velvet Rush"},
                                         {"Kazoo\nMarch 2\nPublisher", "Kazoo March 2"},
                                         {"Alone", "Alone"},
                                         {"\n\nTitle\n\nPub\n", "Title"},
                                         {"", ""}})
    EXPECT_EQ(cart_title_line(c.title), c.line) << c.title;
}

TEST(CartView, FileBackedViewReadsAsTheLoadedOne) {
  temp_files::Folder folder("cart_view_test");
  fs::path const& dir = folder.path;
  // larger than one read window, with the banner and a file across its edge
  Bytes b = with_banner(0x6000);
  b.resize(0x30000, 0xAB);
  std::uint32_t fat = b[0x48] | b[0x49] << 8;
  put32(b, fat + 8 * 3, 0xFFF0);
  put32(b, fat + 8 * 3 + 4, 0x10020);
  std::ofstream(dir / "dump.nds", std::ios::binary).write(reinterpret_cast<char const*>(b.data()), b.size());

  CartView loaded, opened;
  ASSERT_TRUE(loaded.load((dir / "dump.nds").string()));
  ASSERT_TRUE(opened.open((dir / "dump.nds").string()));
  EXPECT_EQ(opened.size(), b.size());
  EXPECT_EQ(opened.files(), loaded.files());
  for (auto const& [name, id] : loaded.files()) EXPECT_EQ(opened.file(name), loaded.file(name)) << name;
  EXPECT_EQ(opened.file("data/b.bin"), Bytes(b.begin() + 0xFFF0, b.begin() + 0x10020));
  CartBanner x, y;
  ASSERT_TRUE(opened.banner(&x));
  ASSERT_TRUE(loaded.banner(&y));
  EXPECT_EQ(x.icon, y.icon);
  EXPECT_EQ(x.title_en, y.title_en);
  EXPECT_EQ(opened.read(0x2FFF0, 0x100).size(), 0x10u);
  EXPECT_EQ(opened.read(0x30000, 1).size(), 0u);

  // a moved view keeps its file; the old one is empty
  CartView moved = std::move(opened);
  EXPECT_EQ(moved.file("z.bin").size(), 2u);
  EXPECT_EQ(opened.size(), 0u);  // NOLINT: checking the moved-from state

  CartView bad;
  EXPECT_FALSE(bad.open((dir / "none.nds").string()));
  EXPECT_FALSE(bad.open(dir.string()));  // a folder
  ASSERT_EQ(mkfifo((dir / "fifo.nds").c_str(), 0600), 0);
  EXPECT_FALSE(bad.open((dir / "fifo.nds").string()));  // and it does not block
  EXPECT_FALSE(bad.load((dir / "fifo.nds").string()));
}

}  // namespace
