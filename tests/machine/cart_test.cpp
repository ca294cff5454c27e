// The cartridge: loading and refusing dumps, the chip id, the file system
// walk and --replace-file, card commands and the backup memory's SPI
// protocol on the three chip sizes.
#include "machine/cart.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "cart_image.h"

using namespace cart_image;

namespace {

class Cart : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp_dir();
    cfg = config(dir);
    nds_cpu(9).iflags = 0;
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  bool open_image(std::vector<u8> const& image) {
    write(cfg.rom, image);
    return cart_open(cfg);
  }
  std::string dir;
  NdsConfig cfg;
};

TEST_F(Cart, RefusesWhatIsNoDumpWithAMessage) {
  std::vector<u8> far_program = make(0x1000);
  put32(far_program, 0x20, 0xFFFFFF00);  // the ARM9 program lies past the end
  std::vector<u8> long_arm7 = make(0x1000);
  put32(long_arm7, 0x30, 0x800);
  put32(long_arm7, 0x3C, 0x1000);
  struct Case {
    char const* what;
    std::vector<u8> bytes;
    bool ok;
    char const* message;
  } const cases[] = {
      {"empty", {}, false, "is empty"},
      {"300 bytes", std::vector<u8>(300), false, "has 300 bytes, too few for a cartridge dump"},
      {"511 bytes", std::vector<u8>(511), false, "has 511 bytes"},
      {"512 zero bytes", std::vector<u8>(512), true, ""},
      {"garbage header", far_program, false, "not a cartridge dump: its ARM9 program"},
      {"truncated ARM7 program", long_arm7, false, "its ARM7 program"},
      {"tiny image", make(0x10000), true, ""},
  };
  for (auto const& c : cases) {
    testing::internal::CaptureStderr();
    bool ok = open_image(c.bytes);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!c.ok) {
      EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
      EXPECT_EQ(cart_rom(), nullptr) << c.what;
    } else {
      EXPECT_EQ(cart_rom_size(), c.bytes.size()) << c.what;
    }
  }
}

TEST_F(Cart, MissingOrFolderDumpIsRefused) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cart_open(cfg));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("there is no file"), std::string::npos);
  mkdir(cfg.rom.c_str(), 0755);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cart_open(cfg));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is a folder"), std::string::npos);
}

TEST_F(Cart, ChipIdFromTheSizeInMiB) {
  struct Case {
    u64 size;
    u32 id;
  } const cases[] = {
      {512, 0x00C2}, {1u << 20, 0x00C2}, {(1u << 20) + 1, 0x01C2}, {32u << 20, 0x1FC2}, {64u << 20, 0x3FC2},
  };
  for (auto const& c : cases) {
    write(cfg.rom, std::vector<u8>(512));
    ASSERT_EQ(truncate(cfg.rom.c_str(), static_cast<off_t>(c.size)), 0);  // sparse: zeros
    ASSERT_TRUE(cart_open(cfg)) << c.size;
    EXPECT_EQ(cart_chip_id(), c.id) << c.size;
    u8 const cmd[8] = {0xB8};
    card_command(cmd, 7);
    EXPECT_EQ(card_words(1)[0], c.id) << c.size;
  }
}

TEST_F(Cart, FindsFilesByPath) {
  ASSERT_TRUE(open_image(make()));
  struct Case {
    char const* path;
    int id;  // -1: not found
  } const cases[] = {
      {"readme.txt", 0},
      {"z.bin", 1},  // after a sub-directory entry, which takes no id
      {"data/a.bin", 2},
      {"data/b.bin", 3},  // the directory's second file: first id + 1
      {"data/sub/deep.txt", 4},
      {"data", -1},          // a directory as the last component
      {"readme.txt/a", -1},  // a file as a directory
      {"data/a.bi", -1},     // a prefix of a name
      {"data/a.bin.x", -1},  // a longer name
      {"a.bin", -1},         // not in the root
      {"/readme.txt", -1},   // no leading '/'
      {"data/sub", -1},      //
      {"sub/deep.txt", -1},  //
      {"", -1},              //
  };
  for (auto const& c : cases) {
    u32 id = 99, start = 0, end = 0;
    bool found = cart_find_file(c.path, &id, &start, &end);
    EXPECT_EQ(found, c.id >= 0) << c.path;
    if (c.id < 0) continue;
    EXPECT_EQ(id, static_cast<u32>(c.id)) << c.path;
    EXPECT_EQ(start, 0x800u + 0x100u * id) << c.path;
    EXPECT_EQ(end, start + 0x40 + id) << c.path;
  }
}

TEST_F(Cart, ReplaceFileAppendsAndPatchesTheTable) {
  std::vector<u8> image = make(0x10000);
  std::vector<u8> first(700), second(10);
  for (size_t k = 0; k < first.size(); ++k) first[k] = static_cast<u8>(0xA0 ^ k);
  for (size_t k = 0; k < second.size(); ++k) second[k] = static_cast<u8>(0x30 + k);
  write(dir + "/first.bin", first);
  write(dir + "/second.bin", second);
  cfg.replace_files = {{"data/b.bin", dir + "/first.bin"}, {"data/sub/deep.txt", dir + "/second.bin"}};
  testing::internal::CaptureStderr();
  ASSERT_TRUE(open_image(image));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("cartridge: file 3 data/b.bin from " + dir + "/first.bin (700 bytes)"),
            std::string::npos)
      << log;

  // appended at the old end (a multiple of 512), the next one rounded up to
  // 512, and the image grown to twice its size, keeping a power of two
  u32 id, start, end;
  ASSERT_TRUE(cart_find_file("data/b.bin", &id, &start, &end));
  EXPECT_EQ(start, 0x10000u);
  EXPECT_EQ(end, 0x10000u + 700);
  ASSERT_TRUE(cart_find_file("data/sub/deep.txt", &id, &start, &end));
  EXPECT_EQ(start, 0x10000u + 1024);
  EXPECT_EQ(end, 0x10000u + 1024 + 10);
  ASSERT_EQ(cart_rom_size(), 0x20000u);
  u8 const* rom = cart_rom();
  EXPECT_EQ(std::vector<u8>(rom + 0x10000, rom + 0x10000 + 700), first);
  EXPECT_EQ(rom[0x10000 + 700], 0xFF);  // gap and tail are 0xFF
  EXPECT_EQ(rom[0x1FFFF], 0xFF);
  // the other files, the header and the old data stay
  ASSERT_TRUE(cart_find_file("data/a.bin", &id, &start, &end));
  EXPECT_EQ(start, 0xA00u);
  EXPECT_EQ(std::vector<u8>(rom + 0x40, rom + 0x600),
            std::vector<u8>(image.begin() + 0x40, image.begin() + 0x600));
  EXPECT_EQ(rom[0xB00], image[0xB00]);

  // the game reads the new bytes through the card
  u8 const cmd[8] = {0xB7, 0x00, 0x01, 0x00, 0x00};
  card_command(cmd, 2);
  std::vector<u32> words = card_words(256);
  EXPECT_EQ(words[0], get32(first, 0));
  EXPECT_EQ(words[174], get32(first, 696));
}

// A replacement that names no file or cannot be read fails the boot with one
// line (control bytes escaped), not a fatal stop.
TEST_F(Cart, ReplaceFileOfAMissingNameOrUnreadableFileFailsTheBoot) {
  write(cfg.rom, make());
  write(dir + "/x.bin", {1, 2, 3});
  struct Case {
    std::string name;
    std::string path;
    std::string message;
  } const cases[] = {
      {"data", dir + "/x.bin", "--replace-file: no data on the cartridge\n"},
      {"readme.txt/x", dir + "/x.bin", "--replace-file: no readme.txt/x on the cartridge\n"},
      {"data/c.bin", dir + "/x.bin", "--replace-file: no data/c.bin on the cartridge\n"},
      {"data/\x1b[2J", dir + "/x.bin", "--replace-file: no data/\\x1B[2J on the cartridge\n"},
      {"readme.txt", dir + "/none.bin",
       "--replace-file: cannot read " + dir + "/none.bin (there is no such file)\n"},
      {"readme.txt", dir, "--replace-file: cannot read " + dir + " (it is a folder)\n"},
      {"readme.txt", dir + "/\tnone",
       "--replace-file: cannot read " + dir + "/\\x09none (there is no such file)\n"},
  };
  for (auto const& c : cases) {
    cfg.replace_files = {{c.name, c.path}};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cart_open(cfg)) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
    EXPECT_EQ(cart_rom(), nullptr);
  }
}

// Sizes are checked before a byte is read: a 4 GiB replacement or a 5 GiB
// dump is refused at once, even where memory is short.
TEST_F(Cart, OversizedFilesAreRefusedUnread) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit and the sanitizer do not mix";
#endif
  write(cfg.rom, make());
  std::string huge = dir + "/huge.bin";
  write(huge, {1});
  ASSERT_EQ(truncate(huge.c_str(), off_t{4} << 30), 0);
  std::string huge_rom = dir + "/huge.nds";
  write(huge_rom, make());
  ASSERT_EQ(truncate(huge_rom.c_str(), off_t{5} << 30), 0);
  auto limited = [](std::function<bool()> const& fn) {
    rlimit lim{off_t{1} << 31, off_t{1} << 31};
    setrlimit(RLIMIT_AS, &lim);
    std::exit(fn() ? 3 : 0);
  };
  cfg.replace_files = {{"readme.txt", huge}};
  EXPECT_EXIT(limited([&] { return cart_open(cfg); }), testing::ExitedWithCode(0),
              "--replace-file: .*/huge.bin does not fit on the cartridge");
  cfg.replace_files.clear();
  cfg.rom = huge_rom;
  EXPECT_EXIT(limited([&] { return cart_open(cfg); }), testing::ExitedWithCode(0),
              "cartridge: .*/huge.nds has 5368709120 bytes, more than a cartridge holds");
}

TEST_F(Cart, ReplaceFileRefusesTablesPastTheEnd) {
  write(dir + "/x.bin", {1, 2, 3});
  cfg.replace_files = {{"readme.txt", dir + "/x.bin"}};
  struct Case {
    u32 field, value;
    char const* message;
  } const cases[] = {
      {0x40, 0x0FFFFFF0, "file name table"},
      {0x48, 0x0000FFF8, "file allocation table"},  // five entries from 0xFFF8 pass the end
      {0x4C, 0x00100000, "file allocation table"},
      {0x48, 0xFFFFFFF8, "file allocation table"},
  };
  for (auto const& c : cases) {
    std::vector<u8> image = make();
    put32(image, c.field, c.value);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(open_image(image)) << std::hex << c.field;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("lies past the end"), std::string::npos) << err;
  }
  // names running past the end read as zero bytes: not found, no overrun
  std::vector<u8> image = make(0x1000);
  put32(image, kFnt, 0x1000 - kFnt - 2);  // root table at the last two bytes
  image[0xFFE] = 10;
  image[0xFFF] = 'r';
  write(cfg.rom, image);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cart_open(cfg));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "--replace-file: no readme.txt on the cartridge\n");
}

TEST_F(Cart, CardReads) {
  std::vector<u8> image = make(0x10000);
  ASSERT_TRUE(open_image(image));
  auto read_at = [](u32 addr, u32 block) {
    u8 const cmd[8] = {0xB7, static_cast<u8>(addr >> 24), static_cast<u8>(addr >> 16),
                       static_cast<u8>(addr >> 8), static_cast<u8>(addr)};
    card_command(cmd, block);
  };
  // below 0x8000 only the low 9 bits count, from 0x8000
  read_at(0x1000, 1);
  EXPECT_EQ(card_words(1)[0], get32(image, 0x8000));
  read_at(0x12C, 1);
  EXPECT_EQ(card_words(1)[0], get32(image, 0x812C));
  // addresses wrap at the image size
  read_at(0x0001C000, 1);
  EXPECT_EQ(card_words(1)[0], get32(image, 0xC000));
  // a block passing the end yields 0xFFFFFFFF for the missing words
  read_at(0xFF00, 1);  // 512 bytes from 0xFF00
  std::vector<u32> words = card_words(128);
  EXPECT_EQ(words[0], get32(image, 0xFF00));
  EXPECT_EQ(words[63], get32(image, 0xFFFC));
  EXPECT_EQ(words[64], 0xFFFFFFFFu);
  EXPECT_EQ(words[127], 0xFFFFFFFFu);
  // block sizes: 1..6 are 512 << (s-1), 7 is one word
  for (u32 s = 1; s <= 7; ++s) {
    read_at(0x8000, s);
    size_t n = 0;
    while (cart_word_ready()) cart_data_word(9), ++n;
    EXPECT_EQ(n, s == 7 ? 1u : (256u << s) / 4) << s;
  }
}

TEST_F(Cart, TrimmedImageMirrorsAtItsPowerOfTwo) {
  // a trimmed dump (not a power of two) keeps every address inside it
  std::vector<u8> image = make(0x18000);
  ASSERT_TRUE(open_image(image));
  u8 const cmd[8] = {0xB7, 0x00, 0x00, 0x90, 0x00};
  card_command(cmd, 7);
  EXPECT_EQ(card_words(1)[0], get32(image, 0x9000));
  u8 const mirror[8] = {0xB7, 0x00, 0x02, 0x90, 0x00};
  card_command(mirror, 7);
  EXPECT_EQ(card_words(1)[0], get32(image, 0x9000));
  u8 const inside[8] = {0xB7, 0x00, 0x01, 0x40, 0x00};
  card_command(inside, 7);
  EXPECT_EQ(card_words(1)[0], get32(image, 0x14000));
}

TEST_F(Cart, TransferFlagsAndInterrupt) {
  ASSERT_TRUE(open_image(make()));
  cart_write(9, 0x040001A0, 0x4000, 2);  // interrupt at the end of a transfer
  u8 const cmd[8] = {0xB7, 0, 0, 0x80, 0};
  card_command(cmd, 7);
  EXPECT_TRUE(cart_word_ready());
  u32 ctrl = cart_read(9, 0x040001A4, 2) | cart_read(9, 0x040001A6, 2) << 16;
  EXPECT_EQ(ctrl & 0x80800000u, 0x80800000u);
  EXPECT_EQ(nds_cpu(9).iflags & (1u << 19), 0u);
  cart_data_word(9);
  ctrl = cart_read(9, 0x040001A4, 2) | cart_read(9, 0x040001A6, 2) << 16;
  EXPECT_EQ(ctrl & 0x80800000u, 0u);
  EXPECT_NE(nds_cpu(9).iflags & (1u << 19), 0u);
  EXPECT_FALSE(cart_word_ready());
  EXPECT_EQ(cart_data_word(9), 0xFFFFFFFFu);  // past the last word
  // a transfer without data ends at once, interrupting the CPU that started it
  nds_cpu(7).iflags = 0;
  cart_write(7, 0x040001A4, 0x80000000u, 4);
  EXPECT_NE(nds_cpu(7).iflags & (1u << 19), 0u);
  // unknown commands answer 0xFF; the command bytes read back
  u8 const odd[8] = {0x9F, 1, 2, 3, 4, 5, 6, 7};
  card_command(odd, 7);
  EXPECT_EQ(card_words(1)[0], 0xFFFFFFFFu);
  EXPECT_EQ(cart_read(9, 0x040001A8, 2), 0x019F);
  EXPECT_EQ(cart_read(9, 0x040001AE, 2), 0x0706);
  // the high half keeps bit 29 once set
  cart_write(9, 0x040001A6, 0x2000, 2);
  cart_write(9, 0x040001A6, 0x0000, 2);
  EXPECT_EQ(cart_read(9, 0x040001A6, 2) & 0x2000, 0x2000);
}

// ---- backup memory ----

struct Transfer {
  std::vector<u8> bytes;
  std::vector<u8> out = {};  // expected output bytes (empty: not checked)
};

struct BackupCase {
  char const* what;
  u32 size;
  std::vector<Transfer> transfers;
  std::vector<std::pair<u32, u8>> memory;  // expected bytes afterwards
};

constexpr u8 F = 0xFF;

TEST_F(Cart, BackupCommandSequences) {
  BackupCase const cases[] = {
      // 512-byte EEPROM: one address byte, address bit 8 in command bit 3
      {"512: write needs WREN", 512, {{{0x02, 0x10, 0xAA}}, {{0x03, 0x10, 0}, {F, F, F}}}, {{0x10, F}}},
      {"512: write low half",
       512,
       {{{0x06}}, {{0x02, 0x10, 0xAA, 0xBB}}, {{0x03, 0x10, 0, 0}, {F, F, 0xAA, 0xBB}}},
       {{0x10, 0xAA}, {0x11, 0xBB}, {0x110, F}}},
      {"512: 0x0A and 0x0B reach the upper half",
       512,
       {{{0x06}}, {{0x0A, 0x10, 0x5A}}, {{0x0B, 0x10, 0}, {F, F, 0x5A}}, {{0x03, 0x10, 0}, {F, F, F}}},
       {{0x110, 0x5A}, {0x10, F}}},
      {"512: wraps at the end", 512, {{{0x06}}, {{0x0A, 0xFF, 1, 2}}}, {{0x1FF, 1}, {0x000, 2}}},
      {"512: status",
       512,
       {{{0x05, 0}, {F, 0x00}},
        {{0x06}},
        {{0x05, 0, 0}, {F, 0x02, 0x02}},
        {{0x04}},
        {{0x05, 0}, {F, 0x00}},
        {{0x01, 0xFF}},
        {{0x05, 0}, {F, 0x0C}},
        {{0x9F, 0, 0}, {F, F, F}}},
       {}},
      // 8 KiB: two address bytes
      {"8K: write and read",
       8192,
       {{{0x06}}, {{0x02, 0x12, 0x34, 1, 2, 3}}, {{0x03, 0x12, 0x34, 0, 0, 0}, {F, F, F, 1, 2, 3}}},
       {{0x1234, 1}, {0x1236, 3}, {0x1237, F}}},
      {"8K: address past the chip wraps",
       8192,
       {{{0x06}}, {{0x02, 0x3F, 0xFF, 7, 8}}},
       {{0x1FFF, 7}, {0x0000, 8}}},
      {"8K: the latch falls after a write",
       8192,
       {{{0x06}}, {{0x02, 0, 0, 1}}, {{0x05, 0}, {F, 0x00}}, {{0x02, 0, 1, 9}}},
       {{0, 1}, {1, F}}},
      {"8K: WRDI drops the latch", 8192, {{{0x06}}, {{0x04}}, {{0x02, 0, 5, 9}}}, {{5, F}}},
      {"8K: 0x0A writes too", 8192, {{{0x06}}, {{0x0A, 0, 6, 0x66}}}, {{6, 0x66}}},
      {"8K: block protect is stored", 8192, {{{0x01, 0x0C}}, {{0x05, 0}, {F, 0x0C}}}, {}},
      // 256 KiB: three address bytes
      {"256K: top byte",
       256u << 10,
       {{{0x06}}, {{0x02, 0x03, 0xFF, 0xFF, 0x42}}, {{0x03, 0x03, 0xFF, 0xFF, 0}, {F, F, F, F, 0x42}}},
       {{0x3FFFF, 0x42}}},
      {"256K: three-byte address",
       256u << 10,
       {{{0x06}}, {{0x02, 0x01, 0x23, 0x45, 0x99}}},
       {{0x12345, 0x99}}},
  };
  for (auto const& c : cases) {
    cfg.save_size = c.size;
    ASSERT_TRUE(open_image(make())) << c.what;
    ASSERT_EQ(cart_backup().size(), c.size);
    for (size_t t = 0; t < c.transfers.size(); ++t) {
      std::vector<u8> out = backup_transfer(c.transfers[t].bytes);
      if (!c.transfers[t].out.empty()) {
        EXPECT_EQ(out, c.transfers[t].out) << c.what << ", transfer " << t;
      }
    }
    for (auto const& [at, value] : c.memory)
      EXPECT_EQ(cart_backup()[at], value) << c.what << std::hex << " @" << at;
  }
}

TEST_F(Cart, BackupReleaseEndsAHeldWrite) {
  ASSERT_TRUE(open_image(make()));
  backup_transfer({0x06});
  // WRITE of three bytes, chip select held throughout, then released
  cart_write(9, 0x040001A0, 0xA040, 2);
  for (u8 b : {0x02, 0x00, 0x10, 0x11, 0x22, 0x33}) cart_write(9, 0x040001A2, b, 2);
  cart_write(9, 0x040001A0, 0x0000, 2);
  EXPECT_EQ(cart_backup()[0x10], 0x11);
  EXPECT_EQ(cart_backup()[0x12], 0x33);
  backup_transfer({0x02, 0x00, 0x20, 0x44});  // the latch is gone
  EXPECT_EQ(cart_backup()[0x20], 0xFF);
  // outside backup mode the data port is ignored
  cart_write(9, 0x040001A0, 0x8000, 2);
  cart_write(9, 0x040001A2, 0x06, 2);
  backup_transfer({0x05, 0});
  EXPECT_EQ(cart_read(9, 0x040001A2, 2), 0x00);
}

}  // namespace
