// Log line prefixes and once-messages.
#include <gtest/gtest.h>

#include "machine/nds.h"

namespace {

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
  nds_once("test-key", 1, "one again");
  nds_once("other-key", 1, "other");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[    0:000 -] one 1\n[    0:000 -] two\n[    0:000 -] other\n");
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
  EXPECT_STREQ(g_stop, before ? before : "first");
  g_stop = before;
}

TEST(LogDeath, FatalPrintsTheReportOnceAndExitsOne) {
  EXPECT_EXIT(nds_fatal("boom %d", 7), testing::ExitedWithCode(1),
              "boom 7\n  0 VBlanks, 0.000 s of DS time\n  ARM9 \\?, thread -1 of 0");
}

}  // namespace
