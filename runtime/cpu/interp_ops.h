// The operations the ARM and Thumb decoders share: guest memory per CPU,
// conditions, the barrel shifter, the fetch window and the transfer kinds.
// Private to the interpreter (interp.h).
#pragma once

#include "arm.h"
#include "arm_decode.h"

namespace interp {

// Guest memory through one CPU's map (the inline helpers of mem.h).
template <int kCpu>
struct GuestMem;

template <>
struct GuestMem<9> {
  static u32 ld8(u32 a) { return nds9::ld8(a); }
  static u32 ld32(u32 a) { return nds9::ld32(a); }
  static u32 ldr32(u32 a) { return nds9::ldr32(a); }
  static u32 ldrh(u32 a) { return nds9::ldrh(a); }
  static u32 ldrsh(u32 a) { return nds9::ldrsh(a); }
  static void st8(u32 a, u32 v) { nds9::st8(a, v); }
  static void st16(u32 a, u32 v) { nds9::st16(a, v); }
  static void st32(u32 a, u32 v) { nds9::st32(a, v); }
  static u8* map(u32 a) { return nds9::map(a); }
  static void mark(u32 a) { nds9::mark(a); }
};

template <>
struct GuestMem<7> {
  static u32 ld8(u32 a) { return nds7::ld8(a); }
  static u32 ld32(u32 a) { return nds7::ld32(a); }
  static u32 ldr32(u32 a) { return nds7::ldr32(a); }
  static u32 ldrh(u32 a) { return nds7::ldrh(a); }
  static u32 ldrsh(u32 a) { return nds7::ldrsh(a); }
  static void st8(u32 a, u32 v) { nds7::st8(a, v); }
  static void st16(u32 a, u32 v) { nds7::st16(a, v); }
  static void st32(u32 a, u32 v) { nds7::st32(a, v); }
  static u8* map(u32 a) { return nds7::map(a); }
  static void mark(u32 a) { nds7::mark(a); }
};

// Pass masks per condition code, indexed by N<<3 | Z<<2 | C<<1 | V.
constexpr u16 cond_mask(unsigned cond) {
  u16 m = 0;
  for (unsigned f = 0; f < 16; ++f) {
    bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
    bool const pass[16] = {z,       !z,     c,      !c,           n,           !n,   v,   !v, c && !z,
                           !c || z, n == v, n != v, !z && n == v, z || n != v, true, true};
    if (pass[cond]) m |= static_cast<u16>(1u << f);
  }
  return m;
}
inline constexpr u16 kCondPass[16] = {
    cond_mask(0),  cond_mask(1),  cond_mask(2),  cond_mask(3),  cond_mask(4),  cond_mask(5),
    cond_mask(6),  cond_mask(7),  cond_mask(8),  cond_mask(9),  cond_mask(10), cond_mask(11),
    cond_mask(12), cond_mask(13), cond_mask(14), cond_mask(15),
};

inline u32 ror(u32 v, u32 s) {
  s &= 31;
  return s ? (v >> s) | (v << (32 - s)) : v;
}

struct Shifted {
  u32 value;
  u32 carry;
};

// Shift by an immediate: LSL #0 keeps the carry, LSR #0 and ASR #0 mean
// 32, ROR #0 is RRX.
[[gnu::always_inline]] inline Shifted shift_by_imm(u32 v, u32 type, u32 n, u32 c) {
  if (type == 0) {
    if (n == 0) return {v, c};
    return {v << n, (v >> (32 - n)) & 1u};
  }
  if (type == 1) {
    if (n == 0) return {0, v >> 31};
    return {v >> n, (v >> (n - 1)) & 1u};
  }
  if (type == 2) {
    if (n == 0) return {static_cast<u32>(static_cast<i32>(v) >> 31), v >> 31};
    return {static_cast<u32>(static_cast<i32>(v) >> n), (v >> (n - 1)) & 1u};
  }
  if (n == 0) return {(c << 31) | (v >> 1), v & 1u};
  return {ror(v, n), (v >> (n - 1)) & 1u};
}

// Shift by the low byte s of a register: 0 keeps value and carry; 32 and
// above follow the architecture.
inline Shifted shift_by_reg(u32 v, u32 type, u32 s, u32 c) {
  if (s == 0) return {v, c};
  switch (type) {
    case 0:
      if (s < 32) return {v << s, (v >> (32 - s)) & 1u};
      return {0, s == 32 ? (v & 1u) : 0u};
    case 1:
      if (s < 32) return {v >> s, (v >> (s - 1)) & 1u};
      return {0, s == 32 ? (v >> 31) : 0u};
    case 2:
      if (s < 32) return {static_cast<u32>(static_cast<i32>(v) >> s), (v >> (s - 1)) & 1u};
      return {static_cast<u32>(static_cast<i32>(v) >> 31), v >> 31};
    default:
      s &= 31;
      if (s == 0) return {v, v >> 31};
      return {ror(v, s), (v >> (s - 1)) & 1u};
  }
}

// Where code is fetched from directly: the 4 KiB page of plain RAM that
// holds the PC. Which array backs an address changes only when the DTCM
// moves, through CP15, so the window is dropped at every call out of the
// interpreter (native calls, polls, SWI, CP15); the bytes themselves are
// read afresh at every fetch.
struct FetchWindow {
  u8 const* base = nullptr;
  u32 lo = 1, len = 0;

  bool holds(u32 a) const { return a - lo < len; }
  u32 word(u32 a) const {
    u32 v;
    std::memcpy(&v, base + (a - lo), 4);
    return v;
  }
  u32 half(u32 a) const {
    u16 v;
    std::memcpy(&v, base + (a - lo), 2);
    return v;
  }
};

template <int kCpu>
FetchWindow fetch_window(u32 a) {
  u32 lo = a & ~0xFFFu;
  u8* p = GuestMem<kCpu>::map(lo);
  // one array throughout the page: a DTCM placed off 4 KiB boundaries
  // could start or end inside it
  if (!p || GuestMem<kCpu>::map(lo + 0xFFF) != p + 0xFFF) return {};
  if (kCpu == 9 && ((g_dtcm_base | g_dtcm_span) & 0xFFFu)) return {};
  return {p, lo, 0x1000};
}

// Kinds of single transfers for Interp::ldst.
namespace ldst_kinds {
enum LdStKind : int {
  kLdStLdr,
  kLdStStr,
  kLdStLdrb,
  kLdStStrb,
  kLdStLdrh,
  kLdStStrh,
  kLdStLdrsb,
  kLdStLdrsh,
  kLdStLdrd,
  kLdStStrd
};
}  // namespace ldst_kinds

}  // namespace interp

using interp::fetch_window;
using interp::FetchWindow;
using interp::GuestMem;
using interp::kCondPass;
using interp::ror;
using interp::shift_by_imm;
using interp::shift_by_reg;
using interp::Shifted;
using namespace interp::ldst_kinds;

// The ARM condition test over N, Z, C, V; conditions 14 and 15 pass.
inline bool cond_ok(ArmContext const& ctx, unsigned cond) {
  unsigned f = ctx.n << 3 | ctx.z << 2 | ctx.c << 1 | ctx.v;
  return kCondPass[cond & 15] >> f & 1u;
}

// The V flag of a + b and of a - b: signed overflow.
inline u32 add_overflows(u32 a, u32 b) {
  i32 r;
  return __builtin_add_overflow(static_cast<i32>(a), static_cast<i32>(b), &r);
}
inline u32 sub_overflows(u32 a, u32 b) {
  i32 r;
  return __builtin_sub_overflow(static_cast<i32>(a), static_cast<i32>(b), &r);
}

// cond_ok for a condition known at compile time.
template <unsigned kCond>
[[gnu::always_inline]] inline bool cond_passes(ArmContext const& c) {
  switch (kCond) {
    case 0:
      return c.z;
    case 1:
      return !c.z;
    case 2:
      return c.c;
    case 3:
      return !c.c;
    case 4:
      return c.n;
    case 5:
      return !c.n;
    case 6:
      return c.v;
    case 7:
      return !c.v;
    case 8:
      return c.c && !c.z;
    case 9:
      return !c.c || c.z;
    case 10:
      return c.n == c.v;
    case 11:
      return c.n != c.v;
    case 12:
      return !c.z && c.n == c.v;
    case 13:
      return c.z || c.n != c.v;
    default:
      return true;
  }
}
