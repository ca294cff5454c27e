// Transfers between entries of a module add no host stack: ten million of
// them run on a coroutine whose stack holds only a few thousand frames, so
// any transfer that is not made as a sibling call overflows into the guard
// and ends the run with the overflow message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "cpu/coro.h"

namespace p_tail_arm9 {
void f_02000000(ArmContext& ctx);
extern ArmModule const module;
}  // namespace p_tail_arm9

namespace {

constexpr u64 kStack = 256 * 1024;
constexpr u32 kTransfers = 10'000'000;
constexpr u32 kReturn = 0x02100004;

struct Chain {
  ArmContext ctx;
  Coro* main;
};

void chain_body(void* arg) {
  auto& c = *static_cast<Chain*>(arg);
  p_tail_arm9::f_02000000(c.ctx);
  coro_switch(c.main);
}

// Runs the countdown from entry 02000000 on a small coroutine stack and
// ends the process: 0 when it came back with r0 run down to 0 at the return
// address, 3 otherwise.
[[noreturn]] void run_chain(u32 r2) {
  static Chain c;
  c.ctx = ArmContext{};
  c.ctx.cpu = 9;
  c.ctx.mode = 0x1F;
  c.ctx.r[0] = kTransfers;
  c.ctx.r[1] = 0x02000000;
  c.ctx.r[2] = r2;
  c.ctx.r[14] = kReturn;
  c.main = coro_main();
  coro_switch(coro_new(chain_body, &c, kStack));
  bool good = c.ctx.r[0] == 0 && c.ctx.next_pc == kReturn;
  if (!good) std::fprintf(stderr, "r0 %08X next_pc %08X\n", c.ctx.r[0], c.ctx.next_pc);
  _exit(good ? 0 : 3);
}

TEST(TailCall, EntryChainWithinModuleKeepsTheStackFlat) {
  // r2 as predicted: 02000000 -> 02000010 -> 02000021 -> (through a
  // function pointer) 02000000 -> ...
  EXPECT_EXIT(run_chain(0x02000021), testing::ExitedWithCode(0), "^$");
}

TEST(TailCall, EntryChainThroughArmJumpKeepsTheStackFlat) {
  // r2 mispredicted: 02000000 -> 02000010 -> arm_jump -> 02000030 ->
  // arm_jump -> 02000000 -> ...
  ArmModule const* const list[] = {&p_tail_arm9::module};
  arm_set_module_list(list, 1);
  arm_activate(&p_tail_arm9::module);
  EXPECT_EXIT(run_chain(0x02000030), testing::ExitedWithCode(0), "^$");
  arm_set_module_list(nullptr, 0);
}

}  // namespace
