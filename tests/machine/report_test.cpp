// The end-of-run report: call groups, poll hot spots, the stack scan.
#include <gtest/gtest.h>

#include "machine/nds.h"

namespace {

void leaf(ArmContext& c) { c.next_pc = c.r[14]; }
void outer(ArmContext& c) { c.next_pc = c.r[14]; }
ArmFunc const kFuncs[] = {{0x02000100, leaf}, {0x02000200, outer}};
ArmSegment const kSegs[] = {{0x02000000, 0x1000, 0, 0}};
ArmModule const kM9 = {"ARM9", 9, kSegs, 1, kFuncs, 2, nullptr, 0, -1, nullptr, nullptr, nullptr, 0};
ArmModule const* const kList[] = {&kM9};

// The ARM9 in Supervisor mode with call recording on, listing `calls` groups.
ArmContext& traced_arm9(int calls) {
  arm_set_module_list(kList, 1);
  arm_activate(&kM9);
  g_cfg.calls = calls;
  g_arm_trace = 1;
  ArmContext& c = nds_cpu(9);
  c = ArmContext{};
  c.cpu = 9;
  c.mode = 0x13;
  return c;
}

void report_run() {
  ArmContext& c = traced_arm9(3);
  c.r[14] = 0x02000208;
  arm_trace_enter(c, 0x02000200);
  for (int k = 0; k < 1000; ++k) {
    c.r[14] = 0x02000210;
    arm_trace_enter(c, 0x02000100);
  }
  // polls from below every native function count under 00000000
  g_ring[0][g_ring_pos[0]++] = nullptr;
  g_ring[0][g_ring_pos[0]++] = nullptr;
  // the stack holds a return address inside the module (no function
  // there), an entry address and a word outside every segment
  c.r[13] = 0x02100002;
  u32 words[3] = {0x02000208, 0x02000100, 0x12345678};
  nds_mem_write(9, 0x02100000, words, sizeof words);
  report();
  report();  // printed once only
  std::fflush(stderr);
  std::_Exit(3);
}

TEST(ReportDeath, GroupsRepeatedCallsAndScansTheStack) {
  EXPECT_EXIT(report_run(), testing::ExitedWithCode(3),
              "ARM9 svc, thread -1 of 0, sp 02100002 lr 02000210.*\n    polling in: 00000000 \\(2\\)\n    "
              "last calls:\n"
              "      \\[v0 t-1\\] 02000200  lr 02000208\n      \\[v0 t-1\\] 02000100  lr 02000210  x1000\n"
              "    stack: 02000208\n  ARM7");
}

void break_run() {
  g_cfg.break_addr = 0x0200031D;
  g_cfg.break_cpu = 9;
  ArmContext& c = nds_cpu(9);
  c.cpu = 9;
  c.r[14] = 0x02000004;
  arm_trace_enter(c, 0x0200031C);  // the ARM address: no match
  arm_trace_enter(c, 0x0200031D);
  std::_Exit(3);
}

// Past 2^32 records the ring still holds the last kCallRing of them.
void late_calls_run() {
  ArmContext& c = traced_arm9(1);
  std::memset(g_calls[0], 0, sizeof g_calls[0]);
  g_calls_pos[0] = (u64{1} << 32) - 4;
  for (int k = 0; k < 10; ++k) {
    c.r[14] = 0x02000210;
    arm_trace_enter(c, 0x02000100);
  }
  report();
  std::fflush(stderr);
  std::_Exit(3);
}

TEST(ReportDeath, TheCallRingKeepsItsWindowPast4GRecords) {
  EXPECT_EXIT(late_calls_run(), testing::ExitedWithCode(3),
              "last calls:\n      \\[v0 t-1\\] 02000100  lr 02000210  x10\n");
}

TEST(ReportDeath, BreakAtAThumbEntryNeedsBitZero) {
  EXPECT_EXIT(break_run(), testing::ExitedWithCode(1), "break at 0200031D \\(lr 02000004\\)");
}

}  // namespace
