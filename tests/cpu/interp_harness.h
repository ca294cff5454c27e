// Runs tables of instruction cases through the interpreter. A case is a
// short piece of code (hex encodings, the assembly text beside them) that
// ends in BX LR, the registers, flags and memory words it starts from, and
// those it must end with. State is written as space-separated items:
//   r0=FFFFFFFF    a register (hex)
//   N Z C V Q      a flag that is set (flags not named are clear)
//   [02200000]=12  a word of guest memory (hex address and value)
// Registers a case does not name start from distinct defaults and must end
// unchanged; the flags must end exactly as named.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/arm.h"
#include "machine/nds.h"

namespace interp_test {

constexpr u32 kCode = 0x02100000;
constexpr u32 kData = 0x02200000;
constexpr u32 kStack = 0x02200F00;
constexpr u32 kRet = 0x02F00000;  // return address of the interpreted call
constexpr u32 kArmReturn = 0xE12FFF1E;
constexpr u16 kThumbReturn = 0x4770;

struct State {
  std::vector<std::pair<int, u32>> regs;
  u32 n = 0, z = 0, c = 0, v = 0, q = 0;
  std::vector<std::pair<u32, u32>> words;
};

inline State parse(char const* text) {
  State s;
  std::string t = text ? text : "";
  size_t k = 0;
  while (k < t.size()) {
    while (k < t.size() && t[k] == ' ') ++k;
    size_t e = t.find(' ', k);
    if (e == std::string::npos) e = t.size();
    std::string item = t.substr(k, e - k);
    k = e;
    if (item.empty()) continue;
    if (item == "N")
      s.n = 1;
    else if (item == "Z")
      s.z = 1;
    else if (item == "C")
      s.c = 1;
    else if (item == "V")
      s.v = 1;
    else if (item == "Q")
      s.q = 1;
    else if (item[0] == 'r') {
      size_t eq = item.find('=');
      s.regs.push_back({std::atoi(item.substr(1, eq - 1).c_str()),
                        static_cast<u32>(std::strtoul(item.c_str() + eq + 1, nullptr, 16))});
    } else if (item[0] == '[') {
      size_t close = item.find(']');
      s.words.push_back({static_cast<u32>(std::strtoul(item.c_str() + 1, nullptr, 16)),
                         static_cast<u32>(std::strtoul(item.c_str() + close + 2, nullptr, 16))});
    } else {
      ADD_FAILURE() << "bad state item " << item;
    }
  }
  return s;
}

struct Case {
  char const* text;       // the assembly
  std::vector<u32> code;  // ARM words, or Thumb halfwords
  char const* in;
  char const* out;
  int cpu = 0;     // 0 both CPUs, else 9 or 7 only
  int ticks = -1;  // budget ticks the code makes (not checked when negative)
};

inline u32 default_reg(int k) { return k == 13 ? kStack : k == 14 ? kRet : 0x100u + static_cast<u32>(k); }

inline void put_word(int cpu, u32 a, u32 v) { ASSERT_TRUE(nds_mem_write(cpu, a, &v, 4)); }
inline u32 get_word(int cpu, u32 a) {
  u32 v = 0;
  EXPECT_TRUE(nds_mem_read(cpu, a, &v, 4));
  return v;
}

// A fresh CPU record: system mode, interrupts masked, a budget that no
// case uses up (so no poll happens).
inline ArmContext& fresh_cpu(int cpu) {
  ArmContext& c = nds_cpu(cpu);
  c = ArmContext{};
  c.cpu = c.machine_cpu = static_cast<u32>(cpu);
  c.mode = 0x1F;
  c.i = c.f = 1;
  c.budget = 1 << 30;
  for (int k = 0; k < 16; ++k) c.r[k] = default_reg(k);
  return c;
}

// Guest memory and dispatch as the cases expect them: no module, DTCM in
// its place before the boot, no watch.
inline void reset_machine() {
  static ArmModule const* const kNoModules[1] = {nullptr};
  arm_set_module_list(kNoModules, 0);
  nds_set_dtcm(0x027E0000, 0x4000);
  g_itcm_size = 0x02000000;
  g_watch_len = 0;
  std::memset(g_main + (kCode & 0x3FFFFF), 0, 0x1000);
  std::memset(g_main + (kData & 0x3FFFFF), 0, 0x1000);
}

inline void load_code(int cpu, Case const& c, bool thumb) {
  u32 a = kCode;
  for (u32 w : c.code) {
    if (thumb) {
      u16 h = static_cast<u16>(w);
      nds_mem_write(cpu, a, &h, 2);
      a += 2;
    } else {
      put_word(cpu, a, w);
      a += 4;
    }
  }
  if (thumb) {
    nds_mem_write(cpu, a, &kThumbReturn, 2);
  } else {
    put_word(cpu, a, kArmReturn);
  }
}

inline std::string flags_of(ArmContext const& c) {
  std::string s;
  if (c.n) s += "N";
  if (c.z) s += "Z";
  if (c.c) s += "C";
  if (c.v) s += "V";
  if (c.q) s += "Q";
  return s.empty() ? "-" : s;
}

inline void run_case(Case const& c, int cpu, bool thumb) {
  SCOPED_TRACE(std::string(c.text) + " on ARM" + std::to_string(cpu) + " from: " + c.in);
  reset_machine();
  load_code(cpu, c, thumb);
  ArmContext& ctx = fresh_cpu(cpu);
  u32 ret = thumb ? kRet | 1 : kRet;  // a Thumb caller's return address is odd
  ctx.r[14] = ret;
  State in = parse(c.in);
  for (auto [r, v] : in.regs) ctx.r[r] = v;
  ctx.n = in.n;
  ctx.z = in.z;
  ctx.c = in.c;
  ctx.v = in.v;
  ctx.q = in.q;
  for (auto [a, v] : in.words) put_word(cpu, a, v);
  u32 want[16];
  std::memcpy(want, ctx.r, sizeof want);
  State out = parse(c.out);
  for (auto [r, v] : out.regs) want[r] = v;

  i32 budget = ctx.budget;
  arm_interpret(ctx, thumb ? kCode | 1 : kCode);

  EXPECT_EQ(ctx.next_pc, ret);
  if (c.ticks >= 0) {
    EXPECT_EQ(budget - ctx.budget, c.ticks) << "budget ticks";
  }
  for (int k = 0; k < 15; ++k) EXPECT_EQ(ctx.r[k], want[k]) << "r" << k;
  ArmContext w{};
  w.n = out.n;
  w.z = out.z;
  w.c = out.c;
  w.v = out.v;
  w.q = out.q;
  EXPECT_EQ(flags_of(ctx), flags_of(w)) << "flags";
  for (auto [a, v] : out.words) EXPECT_EQ(get_word(cpu, a), v) << "word at " << std::hex << a;
}

inline void run_table(std::vector<Case> const& cases, bool thumb) {
  for (Case const& c : cases)
    for (int cpu : {9, 7})
      if (c.cpu == 0 || c.cpu == cpu) run_case(c, cpu, thumb);
}

}  // namespace interp_test
