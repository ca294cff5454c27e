// Log line prefixes and once-messages.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine/nds.h"

namespace {

// Checks the log's time prefix, the limits on repeated messages, the trace option and the two ways
// a run ends. Most tests capture stderr and compare the text; the prefix there stays at frame 0
// with no CPU, as no guest runs. The stop reason and the trace flag are globals, so the tests that
// change them put them back.
TEST(Log, PrefixAtFrameAndLineBoundaries) {
  struct Case {
    u64 t;
    int running;
    char const* prefix;
  } cases[] = {
      {0, 0, "[    0:000 -] "},
      {1120379, 9, "[    0:262 9] "},
      {1120380, 7, "[    1:000 7] "},
      {4259, 0, "[    0:000 -] "},
      {4260, 0, "[    0:001 -] "},
      {817920, 0, "[    0:192 -] "},
      {1120380ull * 123456, 0, "[123456:000 -] "},
  };
  for (auto const& k : cases) EXPECT_EQ(nds_log_prefix(k.t, k.running), k.prefix) << k.t;
  // the multiply-and-shift line number is exact for every remainder
  for (u64 r = 0; r < kFrameCycles; ++r) ASSERT_EQ((r * 2016417ull) >> 33, r / kLineCycles) << r;
}

TEST(Log, OncePrintsEachPairOnce) {
  testing::internal::CaptureStderr();
  nds_once("test-key", 1, "one %d", 1);
  nds_once("test-key", 2, "two");
  // The pair of kind and number decides, not the text, so this line is dropped although its
  // wording is new.
  nds_once("test-key", 1, "one again");
  nds_once("other-key", 1, "other");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[    0:000 -] one 1\n[    0:000 -] two\n[    0:000 -] other\n");
}

// A guest reading address after address: one kind's lines stop after
// kOnceLinesPerKind, with one line saying so, and other kinds go on.
TEST(Log, OnceLinesPerKindAreBounded) {
  testing::internal::CaptureStderr();
  for (u32 a = 0; a < 100000; ++a) nds_once("test-flood", a, "read of %08X", a);
  nds_once("test-flood", 0, "read of %08X", 0u);
  nds_once("test-flood-other", 7, "other");
  std::string err = testing::internal::GetCapturedStderr();
  size_t lines = static_cast<size_t>(std::count(err.begin(), err.end(), '\n'));
  // The two extra lines are the notice that the kind is cut off and the message of the other kind.
  // The last address logged is 0x3F, so the limit is 64 lines.
  EXPECT_EQ(lines, kOnceLinesPerKind + 2) << err.substr(0, 400);
  EXPECT_NE(err.find("] read of 0000003F\n"), std::string::npos);
  EXPECT_EQ(err.find("read of 00000040"), std::string::npos);
  EXPECT_NE(err.find("] further test-flood messages are not logged\n"), std::string::npos);
  EXPECT_NE(err.find("] other\n"), std::string::npos);
}

TEST(Log, TraceOnlyWithTheOption) {
  testing::internal::CaptureStderr();
  nds_trace("hidden");
  g_cfg.trace = 1;
  nds_trace("shown");
  g_cfg.trace = 0;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[    0:000 -] shown\n");
}

TEST(Log, StopKeepsTheFirstReason) {
  char const* before = g_stop;
  nds_stop("first");
  nds_stop("second");
  // An earlier reason may already be set in this process, and then neither call may replace it.
  EXPECT_STREQ(g_stop, before ? before : "first");
  g_stop = before;
}

TEST(LogDeath, FatalPrintsTheReportOnceAndExitsOne) {
  // Runs in a child process, so the exit does not end the test binary. The expected text is a
  // regular expression, hence the escaped question mark.
  EXPECT_EXIT(nds_fatal("boom %d", 7), testing::ExitedWithCode(1),
              "boom 7\n  0 VBlanks, 0.000 s of DS time\n  ARM9 \\?, thread -1 of 0");
}

}  // namespace
