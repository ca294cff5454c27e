// The save file: loading rules (padding, empty backup memory, unreadable
// files stop the boot), the atomic replacement and what survives a read-only
// folder, a full disk or a process killed before the rename, and the save
// written once the backup memory has been idle for a second.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "cart_image.h"
#include "machine/cart.h"

using namespace cart_image;

namespace {

std::vector<u8> counting(size_t n, u8 seed) {
  std::vector<u8> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<u8>(seed + k * 13);
  return v;
}

// Stores bytes through the game's protocol (two-byte addresses).
void store(u32 addr, std::vector<u8> const& data) {
  backup_transfer({0x06});
  std::vector<u8> t = {0x02, static_cast<u8>(addr >> 8), static_cast<u8>(addr)};
  t.insert(t.end(), data.begin(), data.end());
  backup_transfer(t);
}

std::vector<u8> load(u32 addr, size_t n) {
  std::vector<u8> t = {0x03, static_cast<u8>(addr >> 8), static_cast<u8>(addr)};
  t.resize(3 + n, 0);
  std::vector<u8> out = backup_transfer(t);
  return std::vector<u8>(out.begin() + 3, out.end());
}

ino_t inode(std::string const& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs fn in a child process, unprivileged when the tests run as root (so
// that file permissions hold); returns the raw wait status.
int in_child(bool unprivileged, std::function<int()> const& fn) {
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(97);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

class Save : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp_dir();
    cfg = config(dir);
    write(cfg.rom, make());
    save = dir + "/game.sav";
    g_now = 0;
    g_cart_before_rename = nullptr;
  }
  void TearDown() override {
    chmod(dir.c_str(), 0755);
    std::system(("rm -rf " + dir).c_str());
    g_now = 0;
    g_cart_before_rename = nullptr;
  }
  std::vector<u8> on_disk() {
    std::vector<u8> v;
    EXPECT_TRUE(read(save, v));
    return v;
  }
  std::string dir, save;
  NdsConfig cfg;
};

TEST_F(Save, LoadingRules) {
  struct Case {
    char const* what;
    bool file;
    size_t file_size;
    u32 save_size;
    size_t memory;
  } const cases[] = {
      {"no save file", false, 0, 8192, 8192},
      {"empty save file", true, 0, 8192, 8192},
      {"short save padded to the chip", true, 4096, 8192, 8192},
      {"512 bytes on an 8 KiB chip", true, 512, 8192, 8192},
      {"exact", true, 8192, 8192, 8192},
      {"a larger file keeps its size", true, 16384, 8192, 16384},
      {"no file, no chip", false, 0, 0, 0},
  };
  for (auto const& c : cases) {
    unlink(save.c_str());
    std::vector<u8> content = counting(c.file_size, 1);
    if (c.file) write(save, content);
    cfg.save_size = c.save_size;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(cart_open(cfg)) << c.what;
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cart_save_path(), save) << c.what;
    std::vector<u8> const& mem = cart_backup();
    ASSERT_EQ(mem.size(), c.memory) << c.what;
    for (size_t k = 0; k < mem.size(); ++k)
      ASSERT_EQ(mem[k], k < content.size() ? content[k] : 0xFF) << c.what << " @" << k;
    if (c.file && c.file_size && c.file_size < c.save_size) {
      EXPECT_NE(log.find("padded to the chip's 8192"), std::string::npos) << log;
    }
    if (c.file) {
      EXPECT_EQ(on_disk(), content) << c.what;  // loading never writes
    }
  }
}

TEST_F(Save, PaddedSaveKeepsTheChipsAddressWidth) {
  std::vector<u8> content = counting(512, 7);
  write(save, content);
  ASSERT_TRUE(cart_open(cfg));
  // two address bytes, as on an 8 KiB chip, not the 512-byte chip's one
  EXPECT_EQ(load(0x0010, 4), std::vector<u8>(content.begin() + 0x10, content.begin() + 0x14));
  store(0x1000, {0xAB});
  EXPECT_EQ(cart_backup()[0x1000], 0xAB);
  EXPECT_EQ(cart_backup()[0x0000], content[0]);
  cart_save();
  std::vector<u8> disk = on_disk();
  ASSERT_EQ(disk.size(), 8192u);
  EXPECT_EQ(disk[0x1000], 0xAB);
  EXPECT_EQ(std::vector<u8>(disk.begin(), disk.begin() + 512), content);
}

TEST_F(Save, EmptyBackupReadsFFAndDropsWrites) {
  cfg.save_size = 0;
  ASSERT_TRUE(cart_open(cfg));
  EXPECT_TRUE(cart_backup().empty());
  backup_transfer({0x06});
  EXPECT_EQ(backup_transfer({0x02, 0x10, 0x55, 0x66}), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(backup_transfer({0x03, 0x10, 0, 0}), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF}));
  cart_save();
  EXPECT_FALSE(exists(save));
}

TEST_F(Save, UnreadableSaveStopsTheBootAndStaysUntouched) {
  // a folder and a pipe where the save should be
  mkdir(save.c_str(), 0755);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cart_open(cfg));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot read the save file " + save + " (it is a folder)"), std::string::npos) << err;
  rmdir(save.c_str());
  ASSERT_EQ(mkfifo(save.c_str(), 0644), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cart_open(cfg));  // does not wait on the pipe
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
  unlink(save.c_str());

  // a file the runner may not read
  std::vector<u8> content = counting(8192, 3);
  write(save, content);
  chmod(save.c_str(), 0000);
  int status = in_child(true, [&] { return cart_open(cfg) ? 0 : 3; });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  chmod(save.c_str(), 0644);
  EXPECT_EQ(on_disk(), content);
}

TEST_F(Save, SizesNoChipHasAreRefused) {
  cfg.save_size = 0xFFFFFFFF;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cart_open(cfg));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("--save-size 4294967295 is more than"),
            std::string::npos);
  // a dump given as the save, say: refused, not loaded and later overwritten
  cfg.save_size = 8192;
  write(save, {1});
  ASSERT_EQ(truncate(save.c_str(), 32 << 20), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cart_open(cfg));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not a save file"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(save.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 32 << 20);
}

TEST_F(Save, NotRewrittenWhenTheGameNeverStored) {
  std::vector<u8> content = counting(8192, 9);
  write(save, content);
  ino_t before = inode(save);
  ASSERT_TRUE(cart_open(cfg));
  load(0, 16);
  backup_transfer({0x06});  // a latch alone stores nothing
  testing::internal::CaptureStderr();
  cart_save();
  g_now = 10 * kDsHz;
  cart_vblank();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(inode(save), before);
  EXPECT_EQ(on_disk(), content);
}

TEST_F(Save, ReplacedWholeThroughARename) {
  write(save, counting(8192, 5));
  ino_t before = inode(save);
  ASSERT_TRUE(cart_open(cfg));
  store(0x0100, {1, 2, 3});
  testing::internal::CaptureStderr();
  cart_save();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("backup memory written to " + save), std::string::npos) << log;
  EXPECT_EQ(on_disk(), cart_backup());
  EXPECT_NE(inode(save), before);
  EXPECT_FALSE(exists(save + ".tmp"));
  // nothing new: nothing written
  testing::internal::CaptureStderr();
  cart_save();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Save, ReadOnlyFolderKeepsTheOldSave) {
  std::vector<u8> old = counting(8192, 11);
  write(save, old);
  chmod(dir.c_str(), 0555);
  int status = in_child(true, [&] {
    if (!cart_open(cfg)) return 2;
    store(0, {0xEE, 0xEE});
    cart_save();
    return 0;
  });
  chmod(dir.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(on_disk(), old);
  EXPECT_FALSE(exists(save + ".tmp"));
}

TEST_F(Save, FullDiskKeepsTheOldSave) {
  std::vector<u8> old = counting(8192, 13);
  write(save, old);
  int status = in_child(false, [&] {
    if (!cart_open(cfg)) return 2;
    store(0, {0xEE});
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {4096, 4096};  // the disk fills half-way through the save
    setrlimit(RLIMIT_FSIZE, &limit);
    testing::internal::CaptureStderr();
    cart_save();
    std::string log = testing::internal::GetCapturedStderr();
    return log.find("backup memory: cannot write " + save) != std::string::npos &&
                   log.find("written to") == std::string::npos
               ? 0
               : 4;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(on_disk(), old);
  EXPECT_FALSE(exists(save + ".tmp"));
}

TEST_F(Save, KilledBeforeTheRenameKeepsTheOldSave) {
  std::vector<u8> old = counting(8192, 17);
  write(save, old);
  int status = in_child(false, [&] {
    if (!cart_open(cfg)) return 2;
    store(0, {0xEE, 0xEE, 0xEE});
    g_cart_before_rename = [](char const*) { raise(SIGKILL); };
    cart_save();
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(on_disk(), old);
  // the next run starts from the old save and replaces the stale temporary
  ASSERT_TRUE(cart_open(cfg));
  EXPECT_EQ(cart_backup(), old);
  store(0, {0x01});
  cart_save();
  std::vector<u8> disk = on_disk();
  EXPECT_EQ(disk[0], 0x01);
  EXPECT_EQ(disk[1], old[1]);
  EXPECT_FALSE(exists(save + ".tmp"));
}

TEST_F(Save, WrittenOnceTheBackupHasBeenIdleForASecond) {
  ASSERT_TRUE(cart_open(cfg));
  g_now = 3 * kDsHz;
  store(0x0040, {0x11, 0x22});
  g_now += kDsHz / 2;
  store(0x0042, {0x33});  // a save spread over frames: the second counts from here
  u64 last = g_now;
  g_now = last + kDsHz - 1;
  cart_vblank();
  EXPECT_FALSE(exists(save));
  g_now = last + kDsHz;
  testing::internal::CaptureStderr();
  cart_vblank();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("backup memory written to"), std::string::npos);
  std::vector<u8> disk = on_disk();
  ASSERT_EQ(disk.size(), 8192u);
  EXPECT_EQ(disk[0x40], 0x11);
  EXPECT_EQ(disk[0x42], 0x33);
  // idle again: no second write, and none at the end of the run
  g_now += 5 * kDsHz;
  testing::internal::CaptureStderr();
  cart_vblank();
  cart_save();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // a later store is written at the end of the run even before a second passes
  store(0x0050, {0x44});
  cart_save();
  EXPECT_EQ(on_disk()[0x50], 0x44);
}

TEST_F(Save, SavePathFromTheDumpName) {
  struct Case {
    char const* rom;   // in the test folder
    char const* save;  // empty: the default, else --save
    char const* expect;
  } const cases[] = {
      {"game.nds", "", "/game.sav"}, {"my.game.v1.nds", "", "/my.game.v1.sav"}, {"noext", "", "/noext.sav"},
      {"a\\b.nds", "", "/b.sav"},    {"game.nds", "other.bin", "/other.bin"},
  };
  for (auto const& c : cases) {
    NdsConfig k = config(dir);
    k.rom = dir + "/" + c.rom;
    write(k.rom, make());
    if (*c.save) k.save = dir + "/" + c.save;
    ASSERT_TRUE(cart_open(k)) << c.rom;
    EXPECT_EQ(cart_save_path(), dir + c.expect) << c.rom;
  }
}

}  // namespace
