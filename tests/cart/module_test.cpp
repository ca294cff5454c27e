// The hand-written modules of the test cartridges driven directly: single
// routines called on an ArmContext, and whole programs run on guest threads
// (each resumed until its next poll) without the boot or the scheduler.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "cart_badret_arm9.h"
#include "cart_break_arm9.h"
#include "cart_full_arm9.h"
#include "cart_image.h"
#include "cart_undef_arm9.h"
#include "cpu/arm.h"
#include "cpu/coro.h"
#include "machine/nds.h"

namespace p_full_arm9 {
extern ArmModule const module;
void f_02000008(ArmContext& ctx);
void f_02000140(ArmContext& ctx);
void f_0200014C(ArmContext& ctx);
void f_02000158(ArmContext& ctx);
// The t_ routines are Thumb code: the name holds the even address, while a guest call carries bit
// 0, as in arm_call(ctx, 0x02000181) for t_02000180.
void t_02000180(ArmContext& ctx);
void t_02000196(ArmContext& ctx);
void f_020001A8(ArmContext& ctx);
void f_020001BC(ArmContext& ctx);
void f_020001E0(ArmContext& ctx);
void f_020001EC(ArmContext& ctx);
void f_02000240(ArmContext& ctx);
void f_02000254(ArmContext& ctx);
}  // namespace p_full_arm9

namespace p_hook_arm9 {
extern ArmHookFn f_020000A8_hook;
void f_020000A8(ArmContext& ctx);
}  // namespace p_hook_arm9

namespace {

// Four words: the ARM9 verdict, the ARM7 verdict at +4, then the failed case number of the ARM9 at
// +8 and of the ARM7 at +12. A verdict of zero means the program has not finished.
constexpr u32 kResults = 0x02300000;
constexpr u32 kPass = 0x50415353;
constexpr u32 kReturn = 0x02001000;  // a return address no routine uses

// Reads through the ARM9's view of memory, even for words the ARM7 program wrote, so it suits only
// addresses both CPUs share.
u32 word(u32 addr) {
  u32 w = 0;
  nds_mem_read(9, addr, &w, 4);
  return w;
}

// Eight upper-case digits with leading zeros, the form the expected fatal messages are matched
// against.
std::string hex(u32 v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// A CPU as the direct boot leaves it: system mode, interrupts masked, the
// boot stacks.
void reset_cpu(int cpu, u32 entry) {
  ArmContext& c = nds_cpu(cpu);
  c = ArmContext{};
  // The assignment above wiped the whole context, so the CPU number has to be put back.
  c.cpu = c.machine_cpu = static_cast<u32>(cpu);
  c.mode = 0x1F;
  c.i = c.f = 1;
  c.budget = 32;
  g_budget_start[cpu_index(cpu)] = 32;
  c.r[12] = c.r[14] = entry;
  c.r[13] = cpu == 9 ? 0x03002F7C : 0x0380FD80;
  // r13 is the stack of the current system mode; these two are stack pointers of other modes, kept
  // in their banks.
  c.banked[2][0] = cpu == 9 ? 0x03003F80 : 0x0380FF80;
  c.banked[3][0] = cpu == 9 ? 0x03003FC0 : 0x0380FFC0;
}

// Module list, machine, guest threads and trace flag are globals that outlive a test, so SetUp
// returns them all to a known state. A test that runs several cartridges calls it again before
// each one.
struct Driven : ::testing::Test {
  void SetUp() override {
    arm_set_module_list(nullptr, 0);
    machine_reset();
    threads_reset();
    coro_main();
    g_arm_trace = 0;
  }

  // The cartridge's programs in memory, its modules active and the first
  // guest thread of each CPU at its entry.
  void boot(char const* cart, char const* arm9, char const* arm7) {
    // ASSERT_ macros need a function returning void, and a failure leaves only this helper, not
    // the test that called it.
    cart_test::Image img = cart_test::load_image(cart);
    ASSERT_FALSE(img.rom.empty()) << cart;
    cart_test::install(img);
    for (int cpu : {9, 7}) {
      ArmModule const* m = arm_module(cpu == 9 ? arm9 : arm7);
      ASSERT_NE(m, nullptr) << (cpu == 9 ? arm9 : arm7);
      // Wipes the context, so it comes before the module is activated and the thread is made.
      reset_cpu(cpu, img.entry(cpu));
      arm_activate(m);
      new_thread(cpu, img.entry(cpu));
    }
  }

  // Resumes the CPU's current guest thread, poll after poll, until its
  // verdict is written (the program then only idles).
  void run(int cpu) {
    u32 verdict = kResults + (cpu == 9 ? 0 : 4);
    // The guest never returns, since it ends in an endless polling loop; the verdict is what stops
    // this one. A failing verdict is nonzero too and also ends it, and the bound turns a hung
    // program into a test failure.
    for (int n = 0; n < 100000 && word(verdict) == 0; ++n) nds_switch_to_thread(cpu);
    ASSERT_NE(word(verdict), 0u) << "ARM" << cpu << " wrote no verdict";
  }

  // Meaningful only after both CPUs have run; a test that drives the ARM9 alone checks its words
  // itself.
  void expect_pass() {
    EXPECT_EQ(word(kResults), kPass) << "ARM9 failed case " << word(kResults + 8);
    EXPECT_EQ(word(kResults + 4), kPass) << "ARM7 failed case " << word(kResults + 12);
    EXPECT_EQ(word(kResults + 8), 0u);
    EXPECT_EQ(word(kResults + 12), 0u);
  }
};

// ---- single routines of the full program ----

struct Call {
  char const* what;
  ArmFn fn;
  u32 r0, r1, r2;
  u32 result;
  i32 ticks;  // calls and backward branches
};

TEST_F(Driven, RoutinesReturnTheirResultsToTheirCaller) {
  using namespace p_full_arm9;
  // sum_squares of 10 makes 10 calls of square and branches back 9 times, giving 385 and 19 ticks.
  // t_combo of 10 adds 3 to the Fibonacci number 55, with 2 calls and 9 branches. ~4u is -5 when
  // signed, so max_signed must pick 3, where an unsigned comparison would pick ~4u.
  Call const calls[] = {
      {"add3", f_02000140, 1000, 200, 30, 1230, 0},
      {"square", f_0200014C, 9, 0, 0, 81, 0},
      {"sum_squares", f_02000158, 10, 0, 0, 385, 10 + 9},
      {"t_fib", t_02000180, 20, 0, 0, 6765, 19},
      {"t_fib of 0", t_02000180, 0, 0, 0, 0, 0},
      {"t_combo", t_02000196, 10, 0, 0, 58, 2 + 9},
      {"tail_a", f_020001A8, 5, 0, 0, 29, 0},
      {"select 0", f_020001BC, 0, 0, 0, 0x11, 0},
      {"select 2", f_020001BC, 2, 0, 0, 0x33, 0},
      {"via_pred", f_020001E0, 0, 0, 0, 0x22, 0},
      {"mem_mix", f_020001EC, 0x02280000, 0, 0, 0x0F31FF79, 0},
      {"mul64", f_02000240, 0x89ABCDEF, 0x12345678, 0, 0x6224A616, 0},
      {"max_signed", f_02000254, ~4u, 3, 0, 3, 0},
      {"max_signed, first greater", f_02000254, 7, ~2u, 0, 7, 0},
  };
  cart_test::install(cart_test::load_image("full"));
  arm_activate(&p_full_arm9::module);
  for (Call const& c : calls) {
    SCOPED_TRACE(c.what);
    reset_cpu(9, 0x02000000);
    ArmContext& ctx = nds_cpu(9);
    ctx.r[0] = c.r0;
    ctx.r[1] = c.r1;
    ctx.r[2] = c.r2;
    ctx.r[14] = kReturn;
    // Far above the largest tick count in the table, so the budget never runs out in a routine
    // called outside a guest thread.
    ctx.budget = 1000;
    c.fn(ctx);
    // A routine returns by leaving its normalised r14 in next_pc; the C++ return alone does not
    // show where the guest would go on.
    EXPECT_EQ(ctx.next_pc, kReturn);
    EXPECT_EQ(ctx.r[0], c.result);
    EXPECT_EQ(1000 - ctx.budget, c.ticks);
    EXPECT_EQ(ctx.r[13], 0x03002F7Cu) << "stack not balanced";
    EXPECT_EQ(ctx.mode, 0x1Fu);
  }
}

TEST_F(Driven, CheckerStoresTheFirstFailingCase) {
  cart_test::install(cart_test::load_image("full"));
  arm_activate(&p_full_arm9::module);
  // expected table: 3 cases, 10 20 30
  u32 const table[] = {3, 10, 20, 30};
  nds_mem_write(9, 0x02280000, table, sizeof table);
  struct {
    u32 results[3];
    u32 verdict, failed;
  } const cases[] = {
      {{10, 20, 30}, kPass, 0},
      {{10, 21, 30}, 0x4641494C, 2},
      {{11, 20, 31}, 0x4641494C, 1},
      {{10, 20, 0}, 0x4641494C, 3},
  };
  for (auto const& c : cases) {
    reset_cpu(9, 0x02000000);
    ArmContext& ctx = nds_cpu(9);
    // Case n lives at base + 4 * n with n counted from 1, so the first result goes to +4 while r0
    // holds the base 0x02280100. The expected table uses the same layout, with the number of cases
    // in its word 0.
    nds_mem_write(9, 0x02280104, c.results, sizeof c.results);
    ctx.r[0] = 0x02280100;
    ctx.r[1] = 0x02280000;
    ctx.r[2] = 0x02280200;
    ctx.r[3] = 0x02280204;
    ctx.r[4] = 0x44, ctx.r[5] = 0x55, ctx.r[6] = 0x66;
    ctx.r[14] = kReturn;
    ctx.budget = 1000;
    p_full_arm9::f_02000008(ctx);
    EXPECT_EQ(ctx.next_pc, kReturn);
    EXPECT_EQ(word(0x02280200), c.verdict);
    EXPECT_EQ(word(0x02280204), c.failed);
    EXPECT_EQ(ctx.r[4], 0x44u);  // the saved registers come back
    EXPECT_EQ(ctx.r[5], 0x55u);
    EXPECT_EQ(ctx.r[6], 0x66u);
    EXPECT_EQ(ctx.r[13], 0x03002F7Cu);
  }
}

TEST_F(Driven, TraceReportsEachEntryWithItsThumbBit) {
  cart_test::install(cart_test::load_image("full"));
  arm_activate(&p_full_arm9::module);
  reset_cpu(9, 0x02000000);
  ArmContext& ctx = nds_cpu(9);
  ctx.r[0] = 3;
  ctx.r[14] = kReturn;
  ctx.budget = 1000;
  g_arm_trace = 1;
  // The position keeps counting and is reduced modulo kCallRing only to index the ring, so entries
  // are found relative to this value.
  u64 before = g_calls_pos[0];
  p_full_arm9::t_02000196(ctx);
  g_arm_trace = 0;
  ASSERT_EQ(g_calls_pos[0] - before, 3u);
  CallRecord const* rec = g_calls[0];
  EXPECT_EQ(rec[before % kCallRing].addr, cart_full_arm9::t_combo);
  EXPECT_EQ(rec[before % kCallRing].lr, kReturn);
  EXPECT_EQ(rec[(before + 1) % kCallRing].addr, cart_full_arm9::t_fib);
  // Return addresses into Thumb code are odd: 0x0200019C with bit 0 set. kReturn above is even, as
  // for an ARM caller.
  EXPECT_EQ(rec[(before + 1) % kCallRing].lr, 0x0200019Du);
  EXPECT_EQ(rec[(before + 2) % kCallRing].addr, cart_full_arm9::add3);
  EXPECT_EQ(rec[(before + 2) % kCallRing].lr, 0x020001A7u);
}

// ---- whole programs ----

struct Program {
  char const* cart;
  char const* arm9;
  char const* arm7;
  struct {
    // An address of 0 marks an unused entry; a shorter initialiser leaves the rest zero.
    u32 addr, value;
  } words[4];
};

// The extra words show the order of events, not just the verdict. For ovl, note stores result n at
// 0x02300100 + 4 * n, so loading overlays A, B, A leaves 0x41, 0x42, 0x41 from +4 on.
TEST_F(Driven, ProgramsPassOnBothCpus) {
  Program const programs[] = {
      {"full", "FULL_ARM9", "FULL_ARM7", {}},
      {"sparse", "SPARSE_ARM9", "SPARSE_ARM7", {}},
      {"alt", "ALT_ARM9", "ALT_ARM7", {}},
      {"ovl", "OVL_ARM9", "OVL_ARM7", {{0x02300104, 0x41}, {0x02300108, 0x42}, {0x0230010C, 0x41}}},
      {"copy", "COPY_ARM9", "COPY_ARM7", {{0x02300104, 0x100AC}, {0x02300108, 0x100AC}}},
      {"threads",
       "THREADS_ARM9",
       "THREADS_ARM7",
       {{0x02300104, 1}, {0x02300108, 2}, {0x0230010C, 3}, {0x02300110, 4}}},
      {"hook", "HOOK_ARM9", "HOOK_ARM7", {{0x02300010, 2}}},
      {"break", "BREAK_ARM9", "BREAK_ARM7", {{0x02300104, 42}, {0x02300108, 106}}},
  };
  for (Program const& p : programs) {
    SCOPED_TRACE(p.cart);
    SetUp();
    boot(p.cart, p.arm9, p.arm7);
    // The ARM9 program must reach its verdict before the ARM7 has run at all.
    run(9);
    run(7);
    expect_pass();
    for (auto const& w : p.words) {
      if (!w.addr) continue;
      EXPECT_EQ(word(w.addr), w.value) << std::hex << w.addr;
    }
  }
}

// A resumed context sees r0 = 1 at the landing, and each thread adds its own constant: B records
// 1, A 1 + 1 = 2, B 1 + 2 = 3, A 1 + 3 = 4. A wrong order or a lost r0 would fail the check.
TEST_F(Driven, ThreadsSwitchThroughTheLanding) {
  boot("threads", "THREADS_ARM9", "THREADS_ARM7");
  run(9);
  EXPECT_EQ(word(kResults), kPass) << "failed case " << word(kResults + 8);
  EXPECT_EQ(nds_thread_count(9), 2);
  // B's last switch gave the CPU back to A for good
  EXPECT_EQ(nds_current_thread_id(9), 0);
  // load_context passes through supervisor mode; the exception return must bring back the mode
  // saved with A.
  EXPECT_EQ(nds_cpu(9).mode, 0x1Fu);
}

TEST_F(Driven, HookFromAStaticInitialiserRunsTheBodyTwice) {
  ASSERT_NE(p_hook_arm9::f_020000A8_hook, nullptr) << "the static initialiser set no hook";
  cart_test::install(cart_test::load_image("hook"));
  reset_cpu(9, 0x02000000);
  ArmContext& ctx = nds_cpu(9);
  ctx.budget = 1000;
  for (bool hooked : {true, false}) {
    ArmHookFn saved = p_hook_arm9::f_020000A8_hook;
    if (!hooked) p_hook_arm9::f_020000A8_hook = nullptr;
    u32 zero = 0;
    nds_mem_write(9, 0x02300010, &zero, 4);
    ctx.r[14] = kReturn;
    p_hook_arm9::f_020000A8(ctx);
    // Restored before the checks, because SetUp does not touch the hook and the hook cartridge,
    // run as a whole program, needs it to count 2.
    p_hook_arm9::f_020000A8_hook = saved;
    EXPECT_EQ(ctx.next_pc, kReturn);
    EXPECT_EQ(word(0x02300010), hooked ? 2u : 1u);
  }
}

TEST_F(Driven, FatalEndsCarryTheirMessages) {
  struct Fatal {
    char const* cart;
    char const* arm9;
    // 0 sets no breakpoint; otherwise tracing is switched on as well.
    u32 break_addr;
    // Matched as a regular expression, hence the escaped parentheses.
    std::string message;
  } const fatals[] = {
      {"badret", "BADRET_ARM9", 0,
       "ARM9 returned to " + hex(cart_badret_arm9::liar_lands) + ", expected " +
           hex(cart_badret_arm9::liar_return)},
      {"undef", "UNDEF_ARM9", 0,
       "undefined instruction at " + hex(cart_undef_arm9::undef_insn) + " \\(ARM9\\)"},
      {"break", "BREAK_ARM9", cart_break_arm9::brk_arm,
       "break at " + hex(cart_break_arm9::brk_arm) + " \\(lr " + hex(cart_break_arm9::after_brk_arm) + "\\)"},
      {"break", "BREAK_ARM9", cart_break_arm9::brk_thumb,
       "break at " + hex(cart_break_arm9::brk_thumb) + " \\(lr " + hex(cart_break_arm9::after_brk_thumb) +
           "\\)"},
  };
  for (Fatal const& f : fatals) {
    SCOPED_TRACE(f.cart);
    // The table names only the ARM9 module; "badret" becomes "BADRET_ARM7" here.
    std::string arm7 = std::string(f.cart) + "_ARM7";
    for (char& ch : arm7) ch = static_cast<char>(std::toupper(ch));
    // The statement runs in a child process, so the breakpoint settings and the exit do not reach
    // the other cases.
    EXPECT_EXIT(
        {
          boot(f.cart, f.arm9, arm7.c_str());
          g_cfg.break_addr = f.break_addr;
          g_cfg.break_cpu = 9;
          g_arm_trace = f.break_addr ? 1 : 0;
          run(9);
        },
        ::testing::ExitedWithCode(1), f.message);
  }
}

}  // namespace
