// The Unlock All save: made from the template with scores wiped, the
// backup copy as fallback, the campaign's bests merged, both copies under
// one CRC, and every failure leaving the files as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "game/core/ryx_paths.h"
#include "game/core/ryx_unlock.h"
#include "game_files.h"

using namespace game_files;

namespace {

class UnlockSave : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    dir = temp_folder();
    ryx::set_exe_dir_for_tests(dir);
  }
  void TearDown() override {
    ryx::set_exe_dir_for_tests("");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  ryx::Game game(char const* code) { return ryx::game_of(rom_with_code(dir, code)); }
  std::string tmpl(ryx::Game const& g) { return dir + "unlock/" + g.id + ".dat"; }
  std::string unlock() { return dir + "u.sav"; }
  std::string campaign() { return dir + "c.sav"; }

  std::string prepare(ryx::Game const& g) {
    testing::internal::CaptureStderr();
    ryx::unlock_save_prepare(unlock(), campaign(), g);
    return testing::internal::GetCapturedStderr();
  }

  // Both copies of the written save carry the same valid CRC.
  void expect_sealed(Bytes const& b, ryx::Game const& g) {
    u32 blk = g.save_block;
    ASSERT_EQ(b.size(), g.save_size);
    u8 const* backup = b.data() + b.size() - blk;
    EXPECT_EQ(stored_crc(b.data(), blk), computed_crc(b.data(), blk));
    EXPECT_EQ(stored_crc(backup, blk), stored_crc(b.data(), blk));
    EXPECT_TRUE(std::equal(b.begin() + 16, b.begin() + blk, backup + 16));
  }
};

// A format-0 template: song 0 played on every difficulty with result and
// flag bytes set, song 1 difficulty 0 never played.
Bytes format0_template(ryx::Game const& g) {
  Bytes t = blank_save(g);
  for (int j = 0; j < g.difficulties; ++j) {
    u8* r = record(t, g, 0, j);
    put32(r, 1);
    put32(r + 4, 900000);
    for (u32 k = 8; k < g.difficulty_stride; ++k) r[k] = static_cast<u8>(0xA0 + k);
  }
  seal(t, g);
  return t;
}

TEST_F(UnlockSave, MadeFromTheTemplateWithScoresWipedFormat0) {
  ryx::Game g = game("VLVE");
  write_file(tmpl(g), format0_template(g));
  std::string log = prepare(g);
  Bytes u = read_file(unlock());
  expect_sealed(u, g);
  for (int j = 0; j < g.difficulties; ++j) {
    u8 const* r = record(u, g, 0, j);
    EXPECT_EQ(get32(r), 4);
    EXPECT_EQ(get32(r + 4), 0);
    for (u32 k = 8; k < g.difficulty_stride; ++k)
      EXPECT_EQ(r[k], k == 26 || k == 27 ? 0xA0 + k : 0) << "byte " << k;  // unlock flags kept
  }
  EXPECT_EQ(get32(record(u, g, 1, 0)), 0x7FFFFFFF);  // never played: untouched
  EXPECT_NE(
      log.find("ryx: Unlock All: " + unlock() + " made from " + tmpl(g) + ", 5 records' scores wiped\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("ryx: Unlock All: 0 records taken from the campaign's save " + campaign() + "\n"),
            std::string::npos)
      << log;
}

TEST_F(UnlockSave, MadeFromTheTemplateWithScoresWipedFormat1) {
  ryx::Game g = game("KZ2J");
  Bytes t = blank_save(g);
  u8* r = record(t, g, 3, 2);
  for (u32 k = 0; k < g.difficulty_stride; ++k) r[k] = static_cast<u8>(0x10 + k);
  seal(t, g);
  write_file(tmpl(g), t);
  std::string log = prepare(g);
  Bytes u = read_file(unlock());
  expect_sealed(u, g);
  u8 const* w = record(u, g, 3, 2);
  EXPECT_EQ(get32(w), 0);
  EXPECT_EQ(get32(w + 4), -1);
  EXPECT_EQ(get32(w + 8), -1);
  for (u32 k = 12; k < 28; ++k) EXPECT_EQ(w[k], 0) << k;
  for (u32 k = 28; k < 31; ++k) EXPECT_EQ(w[k], 0x10 + k) << k;  // the flag bytes and one more stay
  EXPECT_EQ(w[31], 0x04);
  EXPECT_EQ(w[32], 0xFF);
  EXPECT_EQ(w[33], 0xFF);
  for (u32 k = 34; k < 40; ++k) EXPECT_EQ(w[k], 0x10 + k) << k;
  EXPECT_NE(log.find(", 1 records' scores wiped"), std::string::npos) << log;
}

TEST_F(UnlockSave, TemplateWithOnlyItsBackupValidIsUsable) {
  ryx::Game g = game("KZMJ");
  Bytes t = format0_template(g);
  t[100] ^= 0xFF;  // the primary copy no longer matches its CRC
  write_file(tmpl(g), t);
  std::string log = prepare(g);
  Bytes u = read_file(unlock());
  expect_sealed(u, g);
  EXPECT_EQ(get32(record(u, g, 0, 0)), 4);
  EXPECT_EQ(u[100], format0_template(g)[100]);  // the backup's byte
}

TEST_F(UnlockSave, UnusableTemplateMakesNoFile) {
  ryx::Game g = game("KZMJ");
  std::string log = prepare(g);  // no template
  EXPECT_FALSE(exists(unlock()));
  EXPECT_EQ(log, "[    0:000 -] ryx: Unlock All: no usable " + tmpl(g) + ": the game makes its own save\n");

  Bytes t = format0_template(g);
  t[100] ^= 0xFF;
  t[t.size() - 10] ^= 0xFF;  // both copies damaged
  write_file(tmpl(g), t);
  log = prepare(g);
  EXPECT_FALSE(exists(unlock()));
  EXPECT_NE(log.find("no usable"), std::string::npos);
}

TEST_F(UnlockSave, CampaignBestsFormat0) {
  ryx::Game g = game("VLVE");
  write_file(tmpl(g), format0_template(g));
  prepare(g);  // every record of song 0 now +0 = 4, +4 = 0

  Bytes c = blank_save(g);
  u8* better = record(c, g, 0, 0);  // better +0 and a larger +4: both taken
  put32(better, 1);
  put32(better + 4, 5000);
  for (u32 k = 8; k < g.difficulty_stride; ++k) better[k] = 0x33;
  u8* rank_only = record(c, g, 0, 1);  // better +0, +4 not larger: only +0
  put32(rank_only, 2);
  put32(rank_only + 4, 0);
  rank_only[10] = 0x44;
  u8* fresh = record(c, g, 2, 0);  // a record unplayed in the Unlock All save
  put32(fresh, 6);
  put32(fresh + 4, 77);
  fresh[26] = 0x99;  // flag bytes are never taken
  seal(c, g);
  write_file(campaign(), c);
  Bytes campaign_before = read_file(campaign());

  std::string log = prepare(g);
  Bytes u = read_file(unlock());
  expect_sealed(u, g);
  u8 const* r = record(u, g, 0, 0);
  EXPECT_EQ(get32(r), 1);
  EXPECT_EQ(get32(r + 4), 5000);
  EXPECT_EQ(r[8], 0x33);
  EXPECT_EQ(r[26], 0xA0 + 26);
  r = record(u, g, 0, 1);
  EXPECT_EQ(get32(r), 2);
  EXPECT_EQ(get32(r + 4), 0);
  EXPECT_EQ(r[10], 0);
  r = record(u, g, 2, 0);
  EXPECT_EQ(get32(r), 6);
  EXPECT_EQ(get32(r + 4), 77);
  EXPECT_EQ(r[26], 0);
  EXPECT_NE(log.find("ryx: Unlock All: 3 records taken from the campaign's save " + campaign()),
            std::string::npos)
      << log;
  EXPECT_EQ(read_file(campaign()), campaign_before);  // only read

  // an unchanged campaign gives nothing more, and the same bytes
  log = prepare(g);
  EXPECT_EQ(read_file(unlock()), u);
  EXPECT_NE(log.find("ryx: Unlock All: 0 records taken"), std::string::npos) << log;
}

TEST_F(UnlockSave, CampaignBestsFormat1) {
  ryx::Game g = game("KZ2J");
  Bytes t = blank_save(g);
  put32(record(t, g, 0, 0), 100);
  put32(record(t, g, 0, 1), 100);
  seal(t, g);
  write_file(tmpl(g), t);
  prepare(g);  // both records wiped to +0 = 0

  Bytes c = blank_save(g);
  u8* r = record(c, g, 0, 0);
  for (u32 k = 0; k < g.difficulty_stride; ++k) r[k] = static_cast<u8>(0x50 + k);  // +0 positive
  put32(record(c, g, 0, 1), 0);                                                    // not better than 0
  seal(c, g);
  write_file(campaign(), c);
  std::string log = prepare(g);
  Bytes u = read_file(unlock());
  expect_sealed(u, g);
  u8 const* w = record(u, g, 0, 0);
  for (u32 k = 0; k < 28; ++k) EXPECT_EQ(w[k], 0x50 + k) << k;
  for (u32 k = 31; k < 34; ++k) EXPECT_EQ(w[k], 0x50 + k) << k;
  EXPECT_EQ(w[28], 0);  // outside the result: kept
  EXPECT_EQ(get32(record(u, g, 0, 1)), 0);
  EXPECT_NE(log.find("1 records taken"), std::string::npos) << log;
}

TEST_F(UnlockSave, ShortOrDamagedCampaignSaves) {
  ryx::Game g = game("KZMJ");
  write_file(tmpl(g), format0_template(g));
  prepare(g);

  Bytes c = blank_save(g);
  put32(record(c, g, 0, 0), 0);
  seal(c, g);
  // cut short: padded with 0xFF, the primary copy still valid
  write_file(campaign(), Bytes(c.begin(), c.begin() + 1024));
  std::string log = prepare(g);
  EXPECT_NE(log.find("1 records taken"), std::string::npos) << log;

  // cut short with a damaged primary: the backup is the padding, so nothing
  prepare(g);
  Bytes d(c.begin(), c.begin() + 1024);
  d[200] ^= 1;
  put32(record(d, g, 1, 0), 0);
  write_file(campaign(), d);
  log = prepare(g);
  EXPECT_NE(log.find("0 records taken"), std::string::npos) << log;

  std::filesystem::remove(campaign());
  log = prepare(g);
  EXPECT_NE(log.find("0 records taken"), std::string::npos) << log;
}

TEST_F(UnlockSave, ExistingSaveWithBothCopiesInvalidIsLeftToTheGame) {
  ryx::Game g = game("KZMJ");
  write_file(tmpl(g), format0_template(g));
  Bytes junk(g.save_size, 0x12);
  write_file(unlock(), junk);
  std::string log = prepare(g);
  EXPECT_EQ(log, "[    0:000 -] ryx: Unlock All: " + unlock() + " does not read: left to the game\n");
  EXPECT_EQ(read_file(unlock()), junk);
}

TEST_F(UnlockSave, FailedWriteKeepsTheOldFile) {
  ryx::Game g = game("KZMJ");
  write_file(tmpl(g), format0_template(g));
  prepare(g);
  Bytes old = read_file(unlock());
  Bytes c = blank_save(g);
  put32(record(c, g, 0, 0), 0);
  seal(c, g);
  write_file(campaign(), c);
  std::filesystem::create_directory(unlock() + ".tmp");  // the temporary file cannot be made
  std::string log = prepare(g);
  EXPECT_EQ(log, "[    0:000 -] ryx: Unlock All: cannot write " + unlock() + "\n");
  EXPECT_EQ(read_file(unlock()), old);
}

TEST_F(UnlockSave, NothingForAGameWithoutSaveLayout) {
  ryx::Game g;
  g.id = "XX";
  std::string log = prepare(g);
  EXPECT_EQ(log, "");
  EXPECT_FALSE(exists(unlock()));
}

}  // namespace
