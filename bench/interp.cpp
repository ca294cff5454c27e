// Interpreter speed: millions of guest instructions a second on an ARM loop
// and a Thumb loop of integer arithmetic, loads, stores and a backward
// branch, with a main module of a few thousand entries active (so that
// every transfer is checked against native code, as in a real run).
// Prints "interp_arm_mips: N MIPS" and "interp_thumb_mips: N MIPS".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpu/arm.h"
#include "machine/nds.h"

namespace {

constexpr u32 kCode = 0x02100000;
constexpr u32 kData = 0x02200000;
constexpr u32 kRet = 0x02F00000;

// loop: ldr r2, [r1]; add r2, r2, r0; str r2, [r1, #4]; eor r3, r2, r0, lsl #3;
//       ldrb r4, [r1, #8]; add r3, r3, r4; strh r3, [r1, #12]; subs r0, r0, #1; bne loop
// then bx lr
u32 const kArmLoop[] = {0xE5912000, 0xE0822000, 0xE5812004, 0xE0223180, 0xE5D14008,
                        0xE0833004, 0xE1C130BC, 0xE2500001, 0x1AFFFFF6, 0xE12FFF1E};
constexpr u64 kArmPerTurn = 9;

// the same in Thumb: ldr, adds, str, lsls, eors, ldrb, adds, strh, subs, bne; then bx lr
u16 const kThumbLoop[] = {0x680A, 0x1812, 0x604A, 0x00D3, 0x4043, 0x7A0C,
                          0x191B, 0x818B, 0x3801, 0xD1F5, 0x4770};
constexpr u64 kThumbPerTurn = 10;

void native_stub(ArmContext& c) { c.next_pc = c.r[14]; }

double run(bool thumb, u32 turns) {
  ArmContext& c = nds_cpu(9);
  c = ArmContext{};
  c.cpu = c.machine_cpu = 9;
  c.mode = 0x1F;
  c.i = c.f = 1;
  c.budget = 0x7FFFFFFF;  // no poll: the figure is the interpreter's alone
  c.r[0] = turns;
  c.r[1] = kData;
  c.r[13] = kData + 0x1000;
  c.r[14] = kRet;
  auto t0 = std::chrono::steady_clock::now();
  arm_interpret(c, thumb ? kCode | 1 : kCode);
  auto t1 = std::chrono::steady_clock::now();
  if (c.next_pc != kRet || c.r[0] != 0) {
    std::fprintf(stderr, "bench_interp: the loop did not end as expected\n");
    std::exit(1);
  }
  double s = std::chrono::duration<double>(t1 - t0).count();
  return static_cast<double>(turns) * static_cast<double>(thumb ? kThumbPerTurn : kArmPerTurn) / s / 1e6;
}

double best_of(bool thumb, u32 turns, int tries) {
  double best = 0;
  for (int k = 0; k < tries; ++k) best = std::max(best, run(thumb, turns));
  return best;
}

}  // namespace

int main() {
  // a main module of 4,096 entries that does not hold the loops
  static std::vector<ArmFunc> funcs;
  for (u32 k = 0; k < 4096; ++k) funcs.push_back({0x02000000 + 8 * k, native_stub});
  static ArmSegment const segs[] = {{0x02000000, 0x8000, 0, 0}};
  static ArmModule const m = {"ARM9",  9, segs, 1,       funcs.data(), static_cast<u32>(funcs.size()),
                              nullptr, 0, -1,   nullptr, nullptr,      nullptr,
                              0};
  static ArmModule const* const list[] = {&m};
  arm_set_module_list(list, 1);
  arm_activate(&m);

  nds_mem_write(9, kCode, kArmLoop, sizeof kArmLoop);
  double arm = best_of(false, 20'000'000, 3);
  nds_mem_write(9, kCode, kThumbLoop, sizeof kThumbLoop);
  double thumb = best_of(true, 20'000'000, 3);
  std::printf("interp_arm_mips: %.0f MIPS\n", arm);
  std::printf("interp_thumb_mips: %.0f MIPS\n", thumb);
  return 0;
}
