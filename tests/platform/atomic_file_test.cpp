// Atomic file writes: replacement, a kill between write and rename, modes,
// links, failures.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_files.h"

namespace {

namespace fs = std::filesystem;

using temp_files::slurp;

// Follows symbolic links, as stat does. A failed stat gives 0xFFFF, which no value masked with
// 0777 can equal, so a missing file fails a mode check instead of matching it.
unsigned mode_of(fs::path const& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0xFFFF;
}

// Sorted because directory_iterator promises no order. Comparing the whole list also exposes a
// temporary file left behind.
std::vector<std::string> names(fs::path const& dir) {
  std::vector<std::string> n;
  for (auto const& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

class Atomic : public testing::Test {
 protected:
  // The modes expected below depend on the umask, so it is pinned: 022 leaves 0644 intact whatever
  // the calling shell had set. umask returns the previous mask, which TearDown puts back.
  void SetUp() override { old_mask = umask(022); }
  void TearDown() override {
    umask(old_mask);
    // The seam is global; left set, a hook from one test would run during the writes of the next.
    g_atomic_write_seam = nullptr;
  }
  temp_files::Folder folder{"atomic_test"};
  // Initialised from folder, so it has to stay declared after it.
  fs::path const dir = folder.path;
  mode_t old_mask = 0;
};

TEST_F(Atomic, ReplacesTheFileWholeAndLeavesNothingElse) {
  fs::path p = dir / "settings.ini";
  ASSERT_TRUE(atomic_write(p.string(), "first=1\n"));
  EXPECT_EQ(slurp(p), "first=1\n");
  EXPECT_EQ(mode_of(p), 0644u);
  // 3 MiB over 8 bytes, then nothing over 3 MiB: growing and shrinking both have to leave exactly
  // the new contents.
  std::string big(3 << 20, 'z');
  AtomicWriteResult r = atomic_write(p.string(), big);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.created);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(slurp(p), big);
  ASSERT_TRUE(atomic_write(p.string(), ""));
  EXPECT_EQ(slurp(p), "");
  EXPECT_EQ(names(dir), std::vector<std::string>{"settings.ini"});
}

TEST_F(Atomic, KilledBetweenWriteAndRenameLeavesTheOldFileWhole) {
  fs::path p = dir / "scores.ini";
  ASSERT_TRUE(atomic_write(p.string(), "old scores\n"));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The seam is called with created true once the temporary file exists and with false when its
    // bytes are written but not yet renamed. Setting it after the fork confines the kill to the
    // child.
    g_atomic_write_seam = [](char const*, bool created) {
      if (!created) raise(SIGKILL);
    };
    atomic_write(p.string(), std::string(1 << 20, 'n'));
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Proves that the seam fired: a child that got through the write would exit normally instead.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(slurp(p), "old scores\n");
  // All 1 MiB is in the temporary file, so the kill came after the write, while the old file still
  // held the name.
  EXPECT_EQ(fs::file_size(dir / "scores.ini.tmp"), 1u << 20);
  // the next write takes the dead writer's file over: nothing is left
  ASSERT_TRUE(atomic_write(p.string(), "new scores\n"));
  EXPECT_EQ(slurp(p), "new scores\n");
  EXPECT_EQ(names(dir), std::vector<std::string>{"scores.ini"});
}

TEST_F(Atomic, AWriterHoldingTheTemporaryNameMakesTheNextUseItsOwn) {
  fs::path p = dir / "unsent.ini";
  ASSERT_TRUE(atomic_write(p.string(), "old"));
  // another writer, half-way: its file is locked
  int held = open((dir / "unsent.ini.tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(held, 0);
  // A flock lock belongs to the open file description, so it also conflicts with a second open
  // made by this same process; no other process is needed.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_EQ(write(held, "half", 4), 4);
  // Static, so that the lambda can reach it without a capture. It outlives the test body, hence
  // the clear before use.
  static std::string used;
  used.clear();
  g_atomic_write_seam = [](char const* temp, bool created) {
    if (created) used = temp;
  };
  ASSERT_TRUE(atomic_write(p.string(), "mine"));
  EXPECT_EQ(slurp(p), "mine");
  EXPECT_NE(used, (dir / "unsent.ini.tmp").string());
  // rfind with position 0 matches only at the start, making this a prefix test: the name is the
  // usual temporary one plus a dot and some suffix.
  EXPECT_EQ(used.rfind((dir / "unsent.ini.tmp.").string(), 0), 0u) << used;
  EXPECT_EQ(slurp(dir / "unsent.ini.tmp"), "half") << "the other writer's file was touched";
  // Closing drops the lock but not the file, so the other writer's temporary file is still listed.
  close(held);
  EXPECT_EQ(names(dir), (std::vector<std::string>{"unsent.ini", "unsent.ini.tmp"}));
}

TEST_F(Atomic, SecretFilesAre0600BeforeAnyByteInNew0700Folders) {
  fs::path p = dir / "new" / "deeper" / "identity.ini";
  static struct {
    unsigned mode;
    long long size;
    bool seen;
  } at_create;
  // Size -1 and seen false cannot come from a successful stat, so a hook that did not run is
  // noticed.
  at_create = {0, -1, false};
  g_atomic_write_seam = [](char const* temp, bool created) {
    if (!created) return;
    struct stat st;
    if (stat(temp, &st) == 0) at_create = {st.st_mode & 0777u, static_cast<long long>(st.st_size), true};
  };
  ASSERT_TRUE(atomic_write(p.string(), "token=secret\n", FileMode::kSecret));
  ASSERT_TRUE(at_create.seen);
  EXPECT_EQ(at_create.mode, 0600u);
  EXPECT_EQ(at_create.size, 0);
  EXPECT_EQ(mode_of(p), 0600u);
  // A secret write makes its missing parent folders, each one private. In the default mode a
  // missing folder is an ENOENT failure, as the failure cases below show.
  EXPECT_EQ(mode_of(dir / "new"), 0700u);
  EXPECT_EQ(mode_of(dir / "new" / "deeper"), 0700u);
  EXPECT_EQ(slurp(p), "token=secret\n");

  // a file that was readable by others becomes private when it is
  // rewritten, also through a dead writer's temporary file
  fs::path q = dir / "login.ini";
  ASSERT_TRUE(atomic_write(q.string(), "a"));
  EXPECT_EQ(mode_of(q), 0644u);
  std::ofstream(dir / "login.ini.tmp") << "stale bytes";
  EXPECT_EQ(mode_of(dir / "login.ini.tmp"), 0644u);
  // Without this reset the two checks after the write could pass on values left from the first
  // one.
  at_create = {0, -1, false};
  ASSERT_TRUE(atomic_write(q.string(), "b", FileMode::kSecret));
  EXPECT_EQ(at_create.mode, 0600u);
  // The 11 stale bytes are already gone when the hook runs, and the mode has gone from 0644 to
  // 0600 by then, before any new byte is written.
  EXPECT_EQ(at_create.size, 0);
  EXPECT_EQ(mode_of(q), 0600u);
  EXPECT_EQ(slurp(q), "b");
}

TEST_F(Atomic, ASymbolicLinkKeepsPointingAtTheNewBytes) {
  fs::create_directories(dir / "real");
  fs::path target = dir / "real" / "save.sav";
  ASSERT_TRUE(atomic_write(target.string(), "old"));
  fs::path link = dir / "link.sav";
  // A relative target is resolved from the link's own folder, not from the working directory.
  fs::create_symlink("real/save.sav", link);
  ASSERT_TRUE(atomic_write(link.string(), "new"));
  // is_symlink looks at the link itself; a rename onto the link's path would have put a regular
  // file there.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(names(dir / "real"), std::vector<std::string>{"save.sav"});
  // a link to a file not made yet gets that file
  fs::path dangling = dir / "later.ini";
  fs::create_symlink("real/later.ini", dangling);
  ASSERT_TRUE(atomic_write(dangling.string(), "made"));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(slurp(dir / "real" / "later.ini"), "made");
}

TEST_F(Atomic, FailuresSayWhichStepAndKeepTheOldState) {
  std::ofstream(dir / "file") << "x";
  struct Case {
    char const* what;
    fs::path path;
    // Whether the temporary file had been made before the failure. Only the folder target gets
    // that far: its temporary file is created, then the rename onto a directory fails with EISDIR.
    // The blocked case gives the same error earlier, on opening the temporary name.
    bool created;
    int error;
  };
  fs::create_directories(dir / "a folder");
  fs::create_directories(dir / "blocked.ini.tmp");
  std::vector<Case> const cases = {
      {"missing folder", dir / "none" / "f.ini", false, ENOENT},
      {"folder is a file", dir / "file" / "f.ini", false, ENOTDIR},
      {"target is a folder", dir / "a folder", true, EISDIR},
      {"a folder where the temporary file goes", dir / "blocked.ini", false, EISDIR},
      {"empty path", "", false, ENOENT},
  };
  for (auto const& c : cases) {
    AtomicWriteResult r = atomic_write(c.path.string(), "bytes");
    EXPECT_FALSE(r) << c.what;
    EXPECT_EQ(r.created, c.created) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(dir / "a folder"));
  // The same three entries as before the loop, so the temporary file made for "a folder" was
  // removed after its rename failed.
  EXPECT_EQ(names(dir), (std::vector<std::string>{"a folder", "blocked.ini.tmp", "file"}));
}

TEST_F(Atomic, WritersOfOnePathLeaveOneWholeVersion) {
  fs::path p = dir / "shared.ini";
  // Different letters and lengths make a mixture or a truncated version unequal to both strings.
  // Either one may win, as the order of the last renames is not fixed.
  std::string a(100000, 'a'), b(70000, 'b');
  std::thread ta([&] {
    for (int i = 0; i < 40; ++i) atomic_write(p.string(), a);
  });
  std::thread tb([&] {
    for (int i = 0; i < 40; ++i) atomic_write(p.string(), b);
  });
  ta.join();
  tb.join();
  std::string got = slurp(p);
  EXPECT_TRUE(got == a || got == b) << got.size();
  EXPECT_EQ(names(dir), std::vector<std::string>{"shared.ini"});
}

}  // namespace
