// The loader behind the first-use stubs: it binds a function into its slot
// and ends the run the way the dynamic loader would when the library or the
// function is missing.
#include "platform/lazy_link.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using VersionFn = char const* (*)();

struct Lib {
  char const* const names[2] = {"zlibVersion", "no_such_function_here"};
  void* slots[2] = {nullptr, nullptr};
  void* handle = nullptr;
  LazyLinkLib desc;
  explicit Lib(char const* soname) : desc{soname, slots, names, 2, &handle} {}
};

TEST(LazyLink, BindsTheFunctionIntoItsSlot) {
  Lib lib("libz.so.1");
  void* fn = lazy_link_bind(&lib.desc, 0);
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(lib.slots[0], fn);
  EXPECT_NE(lib.handle, nullptr);
  EXPECT_EQ(lib.slots[1], nullptr) << "only the function asked for is bound";
  EXPECT_EQ(std::strncmp(reinterpret_cast<VersionFn>(fn)(), "1.", 2), 0);
  void* handle = lib.handle;
  EXPECT_EQ(lazy_link_bind(&lib.desc, 0), fn);
  EXPECT_EQ(lib.handle, handle) << "the library is loaded once";
}

TEST(LazyLinkDeath, MissingLibraryOrFunctionEndsTheRun) {
  Lib missing("libstagehand-missing.so.0");
  EXPECT_EXIT(lazy_link_bind(&missing.desc, 0), testing::ExitedWithCode(127),
              "stagehand: cannot load libstagehand-missing.so.0: ");
  Lib zlib("libz.so.1");
  EXPECT_EXIT(lazy_link_bind(&zlib.desc, 1), testing::ExitedWithCode(127),
              "stagehand: cannot bind into libz.so.1: .*no_such_function_here");
  EXPECT_EXIT(lazy_link_bind(&zlib.desc, 2), testing::ExitedWithCode(127), "cannot bind into libz.so.1");
}

}  // namespace
