// file:// URLs of paths, and URL opening through a fake xdg-open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sdl3_url.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;

TEST(FileUrl, PercentEncodesAllButUnreservedBytesAndSlashes) {
  struct Case {
    std::string path, url;
  };
  // Encoding goes byte by byte with upper-case hex digits: the two UTF-8 bytes C3 A9 become
  // %C3%A9. A percent sign is encoded too, so "%f" becomes "%25f" and decodes back to the same
  // path.
  std::vector<Case> const cases = {
      {"/home/me/.local/share/ryx-native/RYX/", "file:///home/me/.local/share/ryx-native/RYX/"},
      {"/a b/c#d?e%f", "file:///a%20b/c%23d%3Fe%25f"},
      {"/x/~y_z-1.2", "file:///x/~y_z-1.2"},
      {"/caf\xC3\xA9/\xE3\x83\x86", "file:///caf%C3%A9/%E3%83%86"},
      {"/q/\"<>\\", "file:///q/%22%3C%3E%5C"},
  };
  for (auto const& c : cases) EXPECT_EQ(file_url(c.path), c.url) << c.path;
  // a relative path is taken against the working directory
  EXPECT_EQ(file_url("rel dir/x"), file_url(fs::current_path().string() + "/rel dir/x"));
}

TEST(OpenUrl, HandsTheUrlToXdgOpen) {
  temp_files::Folder folder("url_test");
  fs::path const log = folder.path / "xdg.log";
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The fake's folder goes first, so its xdg-open is found before an installed one. Both variables
  // must be set before the call, as the handler inherits the environment.
  setenv("PATH", (std::string(STAGEHAND_SOURCE_DIR "/tests/fakes/xdg-open:") + old).c_str(), 1);
  setenv("FAKE_XDG_LOG", log.c_str(), 1);
  std::string url = file_url("/tmp/a folder/");
  EXPECT_TRUE(sdl_open_url(url.c_str()));
  setenv("PATH", old.c_str(), 1);
  // the handler runs detached: wait for its line
  std::string line;
  // At most 500 tries of 10 ms, about five seconds. The file is reopened each time because it may
  // not exist yet.
  for (int i = 0; i < 500 && line.empty(); ++i) {
    std::ifstream f(log);
    std::getline(f, line);
    if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(line, "file:///tmp/a%20folder/");
  EXPECT_FALSE(sdl_open_url(nullptr));
}

}  // namespace
