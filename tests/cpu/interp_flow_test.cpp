// Control flow of the interpreter: returns to the caller, calls and jumps to
// native functions and back, the code-region rule, the CPUs' differences in
// loads of r15, budget ticks, mode changes and user-bank transfers, and
// (inside guest threads) interrupts taken at an MSR and exception returns
// that switch threads. Undefined instructions end the run.
#include <functional>

#include "cpu/coro.h"
#include "interp_harness.h"

namespace {

using interp_test::kCode;
using interp_test::kData;
using interp_test::kRet;

// Native functions of a small main module for each CPU. Each returns to
// its r14 like translated code does.
void ret(ArmContext& c) { c.next_pc = arm_norm(c.r[14]); }
void fn_arm(ArmContext& c) {
  c.r[0] = 0xA;
  ret(c);
}
void fn_thumb(ArmContext& c) {
  c.r[0] = 0x7;
  ret(c);
}
void fn_leave(ArmContext& c) { c.next_pc = 0x02000300; }  // into the program's code, no entry there
void fn_chain(ArmContext& c) { c.next_pc = 0x02000100; }  // on to another entry
void fn_to_ram(ArmContext& c) { c.next_pc = kCode + 0x40; }

std::function<void(ArmContext&)> g_body;   // what the first guest thread does
std::function<void(ArmContext&)> g_body1;  // what a thread started by an exception return does

void poll_tick(ArmContext& c) {
  i32 b = c.budget;
  c.budget = b - 1;
  if (b <= 0) arm_poll(c);
}

void thread_body(ArmContext& c) {
  g_body(c);
  nds_stop("done");
  for (;;) poll_tick(c);
}
void thread_body1(ArmContext& c) {
  g_body1(c);
  nds_stop("done");
  for (;;) poll_tick(c);
}

int g_irqs;
u32 g_irq_r5, g_irq_mode;
void irq_handler(ArmContext& c) {
  ++g_irqs;
  g_irq_r5 = c.r[5];
  g_irq_mode = c.mode;
  c.iflags = 0;
  nds_irq_update(static_cast<int>(c.cpu));
  ret(c);
}

// Sets the flag word that an interpreted busy-wait polls.
void irq_flag(ArmContext& c) {
  ++g_irqs;
  nds9::st32(kData + 0x80, 1);
  c.iflags = 0;
  nds_irq_update(static_cast<int>(c.cpu));
  ret(c);
}

ArmFunc const kFuncs[] = {
    {0x02000000, thread_body},  {0x02000010, irq_handler}, {0x02000014, irq_flag},
    {0x02000021, thread_body1}, {0x02000100, fn_arm},      {0x02000101, fn_thumb},
    {0x02000200, fn_leave},     {0x02000204, fn_chain},    {0x02000208, fn_to_ram},
};
ArmSegment const kSegs[] = {{0x02000000, 0x1000, 0, 0}};
ArmModule const kM9 = {"ARM9", 9, kSegs, 1, kFuncs, 9, nullptr, 0, -1, nullptr, nullptr, nullptr, 0};
ArmModule const kM7 = {"ARM7", 7, kSegs, 1, kFuncs, 9, nullptr, 0, -1, nullptr, nullptr, nullptr, 0};
ArmModule const* const kList[] = {&kM9, &kM7};

void write_code(int cpu, u32 at, std::vector<u32> const& words, bool thumb) {
  for (u32 w : words) {
    if (thumb) {
      u16 h = static_cast<u16>(w);
      nds_mem_write(cpu, at, &h, 2);
      at += 2;
    } else {
      nds_mem_write(cpu, at, &w, 4);
      at += 4;
    }
  }
}

struct InterpFlow : ::testing::Test {
  void SetUp() override {
    interp_test::reset_machine();
    std::memset(g_main, 0, 0x1000);
    arm_set_module_list(kList, 2);
    arm_activate(&kM9);
    arm_activate(&kM7);
  }
  void TearDown() override { arm_set_module_list(nullptr, 0); }

  // Runs code at `at` (Thumb when thumb) on a fresh CPU after setup.
  ArmContext& run(int cpu, std::vector<u32> const& code, bool thumb = false, u32 at = kCode,
                  std::function<void(ArmContext&)> const& setup = {}) {
    write_code(cpu, at, code, thumb);
    ArmContext& c = interp_test::fresh_cpu(cpu);
    if (setup) setup(c);
    arm_interpret(c, thumb ? at | 1 : at);
    return c;
  }
};

TEST_F(InterpFlow, ReturnsToTheCallerInEveryForm) {
  struct Form {
    char const* text;
    std::vector<u32> code;
    bool thumb;
  };
  Form const forms[] = {
      {"bx lr", {0xE12FFF1E}, false},
      {"mov pc, lr", {0xE1A0F00E}, false},
      {"push {lr}; pop {pc}", {0xE52DE004, 0xE49DF004}, false},
      {"push {r4, lr}; ldmia sp!, {r4, pc}", {0xE92D4010, 0xE8BD8010}, false},
      {"bx lr", {0x4770}, true},
      {"push {lr}; pop {pc}", {0xB500, 0xBD00}, true},
  };
  for (int cpu : {9, 7}) {
    u32 bios = cpu == 9 ? 0xFFFF0290u : 0x00000290u;
    for (Form const& f : forms) {
      // the interrupt handler's return address is an ARM address: from Thumb
      // code only the ARM9 can reach it with a POP
      std::vector<u32> los = {f.thumb ? kRet | 1 : kRet};
      if (!f.thumb || std::string(f.text) == "bx lr" || cpu == 9) los.push_back(bios);
      for (u32 lr : los) {
        SCOPED_TRACE(std::string(f.text) + " on ARM" + std::to_string(cpu) + " lr " + std::to_string(lr));
        ArmContext& c = run(cpu, f.code, f.thumb, kCode, [lr](ArmContext& x) { x.r[14] = lr; });
        EXPECT_EQ(c.next_pc, lr);
        EXPECT_EQ(c.r[13], interp_test::kStack);
      }
    }
  }
}

TEST_F(InterpFlow, CallToNativeCodeContinuesAfterItWithTwoTicks) {
  for (int cpu : {9, 7}) {
    // push {lr}; bl 0x02000100; add r0, r0, #1; pop {pc}
    ArmContext& c = run(cpu, {0xE52DE004, 0xEBFC003D, 0xE2800001, 0xE49DF004});
    EXPECT_EQ(c.r[0], 0xBu);
    EXPECT_EQ(c.next_pc, kRet);
    EXPECT_EQ(c.budget, (1 << 30) - 2);
  }
}

TEST_F(InterpFlow, JumpsToNativeCode) {
  for (int cpu : {9, 7}) {
    // b 0x02000100: the native function returns to the interpreted call's caller
    ArmContext& c = run(cpu, {0xEAFC003E});
    EXPECT_EQ(c.r[0], 0xAu);
    EXPECT_EQ(c.next_pc, kRet);
    // ldr r1, =0x02000101; bx r1 (a Thumb entry)
    ArmContext& t = run(cpu, {0xE59F1000, 0xE12FFF11, 0x02000101});
    EXPECT_EQ(t.r[0], 0x7u);
    EXPECT_EQ(t.next_pc, kRet);
    // b 0x02000204: its continuation is another entry, called in turn
    ArmContext& n = run(cpu, {0xEAFC007F});
    EXPECT_EQ(n.r[0], 0xAu);
    EXPECT_EQ(n.next_pc, kRet);
    EXPECT_EQ(n.budget, (1 << 30) - 2);
  }
}

TEST_F(InterpFlow, NativeCodeLeavingElsewhere) {
  for (int cpu : {9, 7}) {
    // bl 0x02000200, which continues in the program's code where no entry is:
    // the interpreter stops there and the caller's return check decides
    ArmContext& c = run(cpu, {0xEBFC007E, 0xE3A00001});
    EXPECT_EQ(c.next_pc, 0x02000300u);
    EXPECT_EQ(c.r[0], 0x100u);
    // bl 0x02000208, which continues in RAM at kCode + 0x40: interpreted there
    std::vector<u32> code(0x44 / 4, 0xE3A00001);  // mov r0, #1
    code[0] = 0xE52DE004;                         // push {lr}
    code[1] = 0xEBFC007F;                         // bl 0x02000208
    code[2] = 0xE49DF004;                         // pop {pc}
    code[0x40 / 4] = 0xE3A00002;                  // mov r0, #2
    code.push_back(0xE49DF004);                   // pop {pc}
    ArmContext& r = run(cpu, code);
    EXPECT_EQ(r.r[0], 2u);
    EXPECT_EQ(r.next_pc, kRet);
  }
}

TEST_F(InterpFlow, CodeRegionRule) {
  // ldr r1, [pc, #4]; bx r1; nop; .word 0x02000480
  std::vector<u32> const jump = {0xE59F1004, 0xE12FFF11, 0xE1A00000, 0x02000480};
  std::vector<u32> const target = {0xE3A00009, 0xE12FFF1E};  // mov r0, #9; bx lr
  for (int cpu : {9, 7}) {
    write_code(cpu, 0x02000480, target, false);
    // entered outside every code region: an indirect jump into the program stops
    ArmContext& out = run(cpu, jump);
    EXPECT_EQ(out.next_pc, 0x02000480u);
    EXPECT_EQ(out.r[0], 0x100u);
    // entered inside one: the program's code runs interpreted
    ArmContext& in = run(cpu, jump, false, 0x02000400);
    EXPECT_EQ(in.next_pc, kRet);
    EXPECT_EQ(in.r[0], 9u);
    // a direct branch into the program is followed
    ArmContext& direct = run(cpu, {0xEAFC011E});  // b 0x02000480
    EXPECT_EQ(direct.next_pc, kRet);
    EXPECT_EQ(direct.r[0], 9u);
  }
}

TEST_F(InterpFlow, LoadsOfThePcInterworkOnlyOnTheArm9) {
  struct Load {
    char const* text;
    std::vector<u32> code;
    bool thumb;
    u32 value;
    u32 r0_arm9, r0_arm7;
  };
  Load const loads[] = {
      // the ARM9 goes to the Thumb entry, the ARM7 stays in ARM state
      {"ldr pc, [r1]", {0xE591F000}, false, 0x02000101, 0x7, 0xA},
      {"ldmia r1, {r2, pc}", {0xE8918004}, false, 0x02000101, 0x7, 0xA},
      // the ARM9 goes to the ARM entry, the ARM7 stays in Thumb state
      {"pop {pc}", {0xBD00}, true, 0x02000100, 0xA, 0x7},
  };
  for (Load const& l : loads) {
    for (int cpu : {9, 7}) {
      SCOPED_TRACE(std::string(l.text) + " on ARM" + std::to_string(cpu));
      u32 words[2] = {l.value, l.value};
      nds_mem_write(cpu, kData, words, 8);
      ArmContext& c = run(cpu, l.code, l.thumb, kCode, [](ArmContext& x) {
        x.r[1] = kData;
        x.r[13] = kData;
      });
      EXPECT_EQ(c.r[0], cpu == 9 ? l.r0_arm9 : l.r0_arm7);
      EXPECT_EQ(c.next_pc, kRet);
    }
  }
}

TEST_F(InterpFlow, BudgetTicksAtCallsAndBackwardTransfersOnly) {
  struct Loop {
    char const* text;
    std::vector<u32> code;
    bool thumb;
    int ticks;
  };
  Loop const loops[] = {
      {"mov r0, #10; 1: subs r0, r0, #1; bne 1b", {0xE3A0000A, 0xE2500001, 0x1AFFFFFD, 0xE12FFF1E}, false, 9},
      {"b 1f; nop; 1: bx lr", {0xEA000000, 0xE1A00000, 0xE12FFF1E}, false, 0},
      {"cmp r0, r0; bne 0; bx lr", {0xE1500000, 0x1AFFFFFD, 0xE12FFF1E}, false, 0},
      {"mov r0, #3; 1: subs r0, #1; bne 1b", {0x2003, 0x3801, 0xD1FD, 0x4770}, true, 2},
      // a jump to its own address counts as backward: the first load goes
      // back to the same instruction, the second on to the next
      {"ldmia r1!, {pc}; bx lr", {0xE8B18000, 0xE12FFF1E}, false, 1},
      {"msr cpsr_c, #0xDF; msr cpsr_c, #0xDF", {0xE321F0DF, 0xE321F0DF, 0xE12FFF1E}, false, 2},
  };
  for (Loop const& l : loops)
    for (int cpu : {9, 7}) {
      SCOPED_TRACE(std::string(l.text) + " on ARM" + std::to_string(cpu));
      u32 targets[2] = {kCode, kCode + 4};
      nds_mem_write(cpu, kData, targets, 8);
      ArmContext& c = run(cpu, l.code, l.thumb, kCode, [&](ArmContext& x) {
        x.r[14] = l.thumb ? kRet | 1 : kRet;
        x.r[1] = kData;
      });
      EXPECT_EQ(c.budget, (1 << 30) - l.ticks);
      EXPECT_EQ(c.next_pc, l.thumb ? kRet | 1 : kRet);
    }
}

TEST_F(InterpFlow, MsrChangesModeWithBanking) {
  for (int cpu : {9, 7}) {
    // mov r0, sp; msr cpsr_c, #0xD2; mov r1, sp; mov r2, lr; msr cpsr_c, #0xDF; mov r3, sp; bx lr
    ArmContext& c =
        run(cpu, {0xE1A0000D, 0xE321F0D2, 0xE1A0100D, 0xE1A0200E, 0xE321F0DF, 0xE1A0300D, 0xE12FFF1E}, false,
            kCode, [](ArmContext& x) {
              x.banked[2][0] = 0x0300A000;
              x.banked[2][1] = 0x12345678;
            });
    EXPECT_EQ(c.r[0], interp_test::kStack);
    EXPECT_EQ(c.r[1], 0x0300A000u);
    EXPECT_EQ(c.r[2], 0x12345678u);
    EXPECT_EQ(c.r[3], interp_test::kStack);
    EXPECT_EQ(c.mode, 0x1Fu);
    EXPECT_EQ(c.i, 1u);
    EXPECT_EQ(c.f, 1u);
    EXPECT_EQ(c.next_pc, kRet);
    EXPECT_EQ(c.budget, (1 << 30) - 2);

    // FIQ mode has r8-r12 of its own: msr cpsr_c, #0xD1; mov r0, r8; mov r1, r12; msr cpsr_c, #0xDF; bx lr
    ArmContext& f = run(cpu, {0xE321F0D1, 0xE1A00008, 0xE1A0100C, 0xE321F0DF, 0xE12FFF1E}, false, kCode,
                        [](ArmContext& x) {
                          for (int k = 0; k < 5; ++k) x.fiq_other[k] = 0xF0 + static_cast<u32>(k);
                        });
    EXPECT_EQ(f.r[0], 0xF0u);
    EXPECT_EQ(f.r[1], 0xF4u);
    EXPECT_EQ(f.r[8], 0x108u);
    EXPECT_EQ(f.r[12], 0x10Cu);
    EXPECT_EQ(f.fiq_other[0], 0xF0u);
    EXPECT_EQ(f.mode, 0x1Fu);
  }
}

TEST_F(InterpFlow, MsrInUserModeKeepsTheModeButTicks) {
  for (int cpu : {9, 7}) {
    // msr cpsr_fc, r0 with r0 = 0x200000D2: flags change, the control field does not
    ArmContext& c = run(cpu, {0xE129F000, 0xE12FFF1E}, false, kCode, [](ArmContext& x) {
      x.mode = 0x10;
      x.i = x.f = 0;
      x.r[0] = 0x200000D2;
    });
    EXPECT_EQ(c.mode, 0x10u);
    EXPECT_EQ(c.i, 0u);
    EXPECT_EQ(c.f, 0u);
    EXPECT_EQ(c.c, 1u);
    EXPECT_EQ(c.budget, (1 << 30) - 1);
  }
}

TEST_F(InterpFlow, SpsrOfTheCurrentMode) {
  for (int cpu : {9, 7}) {
    // msr spsr_fc, r1; msr spsr_x, r2; mrs r0, spsr; bx lr (in IRQ mode)
    ArmContext& c =
        run(cpu, {0xE169F001, 0xE162F002, 0xE14F0000, 0xE12FFF1E}, false, kCode, [](ArmContext& x) {
          arm_set_mode(x, 0x12);
          x.r[14] = kRet;
          x.r[1] = 0xF00000FF;
          x.r[2] = 0x0000AB00;
        });
    EXPECT_EQ(c.r[0], 0xF000ABFFu);
    EXPECT_EQ(c.spsr[2], 0xF000ABFFu);
    EXPECT_EQ(c.budget, 1 << 30);  // SPSR writes do not tick
  }
}

TEST_F(InterpFlow, UserBankTransfers) {
  for (int cpu : {9, 7}) {
    // in IRQ mode: stmia r0, {r13, r14}^; ldmia r1, {r13, r14}^; bx lr
    ArmContext& c = run(cpu, {0xE8C06000, 0xE8D16000, 0xE12FFF1E}, false, kCode, [](ArmContext& x) {
      arm_set_mode(x, 0x12);
      x.banked[0][0] = 0x02201000;  // user r13, r14
      x.banked[0][1] = 0x02201004;
      x.r[13] = 0x0300A000;
      x.r[14] = kRet;
      x.r[0] = kData;
      x.r[1] = kData + 0x10;
      u32 words[2] = {0x11, 0x22};
      nds_mem_write(static_cast<int>(x.cpu), kData + 0x10, words, 8);
    });
    EXPECT_EQ(interp_test::get_word(cpu, kData), 0x02201000u);
    EXPECT_EQ(interp_test::get_word(cpu, kData + 4), 0x02201004u);
    EXPECT_EQ(c.banked[0][0], 0x11u);
    EXPECT_EQ(c.banked[0][1], 0x22u);
    EXPECT_EQ(c.r[13], 0x0300A000u);
    EXPECT_EQ(c.r[14], kRet);

    // in FIQ mode: stmia r0, {r8-r12}^; ldmia r1, {r8}^; bx lr
    ArmContext& f = run(cpu, {0xE8C01F00, 0xE8D10100, 0xE12FFF1E}, false, kCode, [](ArmContext& x) {
      arm_set_mode(x, 0x11);  // the user r8-r12 (0x108...) go to fiq_other
      for (int k = 8; k < 13; ++k) x.r[k] = 0xF00 + static_cast<u32>(k);
      x.r[14] = kRet;
      x.r[0] = kData;
      x.r[1] = kData + 0x20;
      u32 w = 0x99;
      nds_mem_write(static_cast<int>(x.cpu), kData + 0x20, &w, 4);
    });
    EXPECT_EQ(interp_test::get_word(cpu, kData), 0x108u);
    EXPECT_EQ(interp_test::get_word(cpu, kData + 16), 0x10Cu);
    EXPECT_EQ(f.fiq_other[0], 0x99u);
    EXPECT_EQ(f.r[8], 0xF08u);
  }
}

TEST_F(InterpFlow, UndefinedInstructionsEndTheRun) {
  struct Bad {
    u32 insn;
    bool thumb;
    int cpu;  // 0 both
  };
  Bad const bad[] = {
      {0xE7F000F0, false, 0},                          // media space
      {0xE6000010, false, 0}, {0xE0400091, false, 0},  // multiply with bits 21-23 = 010
      {0xE0600091, false, 0},                          // and 011
      {0xE0A100B2, false, 0},                          // strh post-indexed with W
      {0xE1910F9F, false, 0},                          // swap space other than SWP/SWPB
      {0xEE000000, false, 0},                          // cdp
      {0xED900000, false, 0},                          // ldc
      {0xEC500000, false, 0},                          // mrrc
      {0xEE000E10, false, 0},                          // mcr p14
      {0xE1200070, false, 0},                          // bkpt
      {0xE10F0001, false, 0},                          // mrs with bits 0-11 set
      {0xE129F100, false, 0},                          // msr with bits 8-11 set
      {0xE329E0FF, false, 0},                          // msr immediate with bits 12-15 not all ones
      {0xE1C1F0D0, false, 0},                          // ldrd r15
      {0xF0000000, false, 0},                          // condition 15
      {0xF7D1F012, false, 9},                          // pld register form with bit 4 set
      {0xE16F0F11, false, 7},                          // clz
      {0xE1010052, false, 7},                          // qadd
      {0xE1600281, false, 7},                          // smulbb
      {0xE12FFF31, false, 7},                          // blx r1
      {0xE1C120D0, false, 7},                          // ldrd
      {0xFA000000, false, 7},                          // blx immediate
      {0xF5D1F000, false, 7},                          // pld
      {0xBE00, true, 0},                               // bkpt
      {0xDE00, true, 0},                               // conditional branch with condition 14
      {0xB100, true, 0},      {0xE801, true, 9},       // blx suffix with bit 0 set
      {0x4788, true, 7},                               // blx r1
      {0xE800, true, 7},                               // blx suffix
  };
  for (Bad const& b : bad)
    for (int cpu : {9, 7}) {
      if (b.cpu && b.cpu != cpu) continue;
      char msg[64];
      std::snprintf(msg, sizeof msg, "undefined instruction at %08X \\(ARM%d\\)", b.thumb ? kCode | 1 : kCode,
                    cpu);
      SCOPED_TRACE(std::to_string(b.insn));
      EXPECT_DEATH(run(cpu, {b.insn}, b.thumb), msg);
    }
}

TEST_F(InterpFlow, Cp15OnTheArm7EndsTheRun) {
  EXPECT_DEATH(run(7, {0xEE100F10}),
               "undefined instruction at 00000000 \\(ARM7\\)");  // mrc p15, 0, r0, c0, c0, 0
}

// Inside guest threads: a scheduler, one ARM9 thread, interrupts.
struct InterpThreads : InterpFlow {
  void SetUp() override {
    InterpFlow::SetUp();
    g_cfg = NdsConfig{};
    g_stop = nullptr;
    machine_reset();
    threads_reset();
    for (int cpu : {9, 7}) interp_test::fresh_cpu(cpu).budget = 32;
    coro_main();
    new_thread(9, 0x02000000);
    g_irqs = 0;
  }
  void TearDown() override {
    g_stop = nullptr;
    g_body = g_body1 = nullptr;
    InterpFlow::TearDown();
  }
};

TEST_F(InterpThreads, MsrUnmaskingAPendingInterruptTakesItBeforeTheNextInstruction) {
  // msr cpsr_c, #0x1F; mov r5, #1; bx lr
  write_code(9, kCode, {0xE321F01F, 0xE3A05001, 0xE12FFF1E}, false);
  u32 handler = 0x02000010;
  nds_mem_write(9, g_dtcm_base + 0x3FFC, &handler, 4);
  u32 after_r5 = 0, after_pc = 0;
  g_body = [&](ArmContext& c) {
    c.banked[2][0] = 0x02200E00;  // IRQ stack
    c.ime = 1;
    c.ie = 1;
    c.iflags = 1;
    nds_irq_update(9);
    c.r[5] = 0x105;
    c.r[14] = kRet;
    arm_interpret(c, kCode);
    after_r5 = c.r[5];
    after_pc = c.next_pc;
  };
  nds_run_frame();
  ASSERT_STREQ(g_stop, "done");
  EXPECT_EQ(g_irqs, 1);
  EXPECT_EQ(g_irq_r5, 0x105u);  // taken before "mov r5, #1"
  EXPECT_EQ(g_irq_mode, 0x12u);
  EXPECT_EQ(after_r5, 1u);
  EXPECT_EQ(after_pc, kRet);
  EXPECT_EQ(nds_cpu(9).mode, 0x1Fu);
}

TEST_F(InterpThreads, ABranchToItselfLetsTheSchedulerRun) {
  for (bool thumb : {false, true}) {
    SCOPED_TRACE(thumb ? "thumb" : "arm");
    if (thumb) SetUp();
    write_code(9, kCode, {thumb ? 0xE7FEu : 0xEAFFFFFEu}, thumb);
    g_body = [thumb](ArmContext& c) { arm_interpret(c, thumb ? kCode | 1 : kCode); };
    nds_event_set(kEvFree, [](u64) { nds_stop("time"); });
    nds_schedule(kEvFree, 50000);
    EXPECT_FALSE(nds_run_frame());
    EXPECT_STREQ(g_stop, "time");
    EXPECT_GE(nds_cpu(9).clock, 50000u - kSliceCycles);
    g_stop = nullptr;
  }
}

// The boot enters each CPU with r14 = its entry: a branch to the entry
// there is a loop, not a return.
TEST_F(InterpThreads, ABranchToTheReturnAddressIsALoop) {
  for (bool thumb : {false, true}) {
    SCOPED_TRACE(thumb ? "thumb" : "arm");
    if (thumb) SetUp();
    write_code(9, kCode, {thumb ? 0xE7FEu : 0xEAFFFFFEu}, thumb);
    bool returned = false;
    g_body = [thumb, &returned](ArmContext& c) {
      c.r[14] = thumb ? kCode | 1 : kCode;
      arm_interpret(c, thumb ? kCode | 1 : kCode);
      returned = true;
    };
    nds_event_set(kEvFree, [](u64) { nds_stop("time"); });
    nds_schedule(kEvFree, 50000);
    EXPECT_FALSE(nds_run_frame());
    EXPECT_STREQ(g_stop, "time");
    EXPECT_FALSE(returned);
    g_stop = nullptr;
  }
}

TEST_F(InterpThreads, AnInterruptEndsAnInterpretedBusyWait) {
  // 1: ldr r0, [r1]; cmp r0, #0; beq 1b; bx lr (ARM, then Thumb)
  std::vector<u32> const waits[] = {{0xE5910000, 0xE3500000, 0x0AFFFFFC, 0xE12FFF1E},
                                    {0x6808, 0x2800, 0xD0FC, 0x4770}};
  for (bool thumb : {false, true}) {
    SCOPED_TRACE(thumb ? "thumb" : "arm");
    if (thumb) SetUp();
    write_code(9, kCode, waits[thumb], thumb);
    u32 handler = 0x02000014;
    nds_mem_write(9, g_dtcm_base + 0x3FFC, &handler, 4);
    u32 zero = 0;
    nds_mem_write(9, kData + 0x80, &zero, 4);
    u32 left_at = 0;
    u64 clock = 0;
    g_body = [&](ArmContext& c) {
      c.banked[2][0] = 0x02200E00;  // IRQ stack
      c.i = 0;
      c.ime = 1;
      c.ie = 1;
      c.r[1] = kData + 0x80;
      c.r[14] = thumb ? kRet | 1 : kRet;
      arm_interpret(c, thumb ? kCode | 1 : kCode);
      left_at = c.next_pc;
      clock = c.clock;
    };
    nds_event_set(kEvFree, [](u64) { nds_irq_raise(9, 0); });
    nds_schedule(kEvFree, 20000);
    nds_run_frame();
    EXPECT_STREQ(g_stop, "done");
    EXPECT_EQ(g_irqs, 1);
    EXPECT_EQ(left_at, thumb ? kRet | 1 : kRet);
    EXPECT_GE(clock, 20000u);
    g_stop = nullptr;
  }
}

TEST_F(InterpThreads, ExceptionReturnsContinueInTheThreadOfTheTarget) {
  struct Return {
    char const* text;
    std::vector<u32> code;
    u32 lr;
  };
  Return const returns[] = {
      {"movs pc, lr", {0xE1B0F00E}, 0x02000020},
      {"subs pc, lr, #4", {0xE25EF004}, 0x02000024},
      {"ldmia r0, {r1, pc}^", {0xE8D08002}, 0},
  };
  bool first = true;
  for (Return const& r : returns) {
    SCOPED_TRACE(r.text);
    if (!first) SetUp();
    first = false;
    write_code(9, kCode, r.code, false);
    u32 words[2] = {5, 0x02000020};
    nds_mem_write(9, kData, words, 8);
    u32 mode = 0, z = 0, c_flag = 0, r1 = 0;
    int thread = -1;
    g_body = [&](ArmContext& c) {
      arm_set_mode(c, 0x12);
      c.spsr[2] = 0x6000003F;  // Z C, Thumb, system mode
      c.r[14] = r.lr;
      c.r[0] = kData;
      arm_interpret(c, kCode);
      ADD_FAILURE() << "the interrupted thread came back";
    };
    g_body1 = [&](ArmContext& c) {
      mode = c.mode;
      z = c.z;
      c_flag = c.c;
      r1 = c.r[1];
      thread = nds_current_thread_id(9);
    };
    nds_run_frame();
    EXPECT_STREQ(g_stop, "done");
    EXPECT_EQ(thread, 1);
    EXPECT_EQ(mode, 0x1Fu);
    EXPECT_EQ(z, 1u);
    EXPECT_EQ(c_flag, 1u);
    if (r.lr == 0) {
      EXPECT_EQ(r1, 5u);
    }
  }
}

}  // namespace
