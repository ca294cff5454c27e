// Guest memory: the host arrays of plain RAM, each CPU's address decoding
// and the inline load/store helpers that generated code and the interpreter
// use. Anything that is not plain RAM goes to nds_io_read / nds_io_write.
#pragma once

#include "arm.h"

constexpr u32 kMainSize = 4u << 20;
constexpr u32 kItcmSize = 32u << 10;
constexpr u32 kDtcmSize = 16u << 10;
constexpr u32 kWram7Size = 64u << 10;
constexpr u32 kSwramSize = 32u << 10;

extern u8 g_main[kMainSize];
extern u8 g_itcm[kItcmSize];
extern u8 g_dtcm[kDtcmSize];
extern u8 g_wram7[kWram7Size];
extern u8 g_swram[kSwramSize];

// TCM placement, from CP15 (c9,c1,0 and c9,c1,1 and the control register):
// the DTCM's base, its virtual size (0 while disabled: the 16 KiB repeat
// inside it) and the bytes of g_dtcm reachable from its base (at most 16
// KiB); the ITCM's virtual size from address 0 (0 while disabled), the
// 32 KiB repeating inside it.
extern u32 g_dtcm_base;
extern u32 g_dtcm_span;
extern u32 g_dtcm_size;
extern u32 g_itcm_size;

extern u32 g_watch_lo;
extern u32 g_watch_len;

// Counts every store to guest memory and every other act that a poll-to-poll
// interval of guest code may depend on or leave behind (I/O, SWI, CP15,
// thread switches, interrupt entries, host writes); the scheduler sees an
// interval that did none of them as a wait (sched.cpp).
extern u32 g_mem_epoch;
inline void nds_mem_touched() { ++g_mem_epoch; }

extern u32 g_ovl_lo[2];
extern u32 g_ovl_len[2];
extern u8* g_ovl_dirty[2];
extern u8 g_ovl_any[2];

u32 nds_io_read(int cpu, u32 address, int size);
void nds_io_write(int cpu, u32 address, u32 value, int size);
void nds_watch_hit(int cpu, u32 addr, u32 value, int size);
bool nds_mem_read(int cpu, u32 address, void* dst, u64 len);
bool nds_mem_write(int cpu, u32 address, void const* src, u64 len);

namespace nds_mem_detail {
inline u32 get16(u8 const* p) {
  u16 v;
  std::memcpy(&v, p, 2);
  return v;
}
inline u32 get32(u8 const* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void put16(u8* p, u32 v) {
  u16 h = static_cast<u16>(v);
  std::memcpy(p, &h, 2);
}
inline void put32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
inline u32 ror32(u32 v, unsigned s) {
  s &= 31;
  return s ? (v >> s) | (v << (32 - s)) : v;
}
}  // namespace nds_mem_detail

// Accesses shared by both CPUs, over a CPU's decoding (Map::map, Map::mark).
namespace nds_mem_detail {
template <class Map>
inline u32 ld8(u32 a) {
  if (u8* p = Map::map(a)) return *p;
  return nds_io_read(Map::kCpu, a, 1) & 0xFFu;
}
template <class Map>
inline u32 ld32(u32 a) {
  if (u8* p = Map::map(a)) return get32(p);
  return nds_io_read(Map::kCpu, a, 4);
}
template <class Map>
inline u32 ld16(u32 a) {
  if (u8* p = Map::map(a)) return get16(p);
  return nds_io_read(Map::kCpu, a, 2) & 0xFFFFu;
}
template <class Map>
inline void st8(u32 a, u32 v) {
  nds_mem_touched();
  if (a - g_watch_lo < g_watch_len) nds_watch_hit(Map::kCpu, a, v & 0xFFu, 1);
  Map::mark(a);
  if (u8* p = Map::map(a)) {
    *p = static_cast<u8>(v);
    return;
  }
  nds_io_write(Map::kCpu, a, v & 0xFFu, 1);
}
template <class Map>
inline void st16(u32 a, u32 v) {
  nds_mem_touched();
  if (a - g_watch_lo < g_watch_len) nds_watch_hit(Map::kCpu, a, v & 0xFFFFu, 2);
  Map::mark(a);
  if (u8* p = Map::map(a)) {
    put16(p, v);
    return;
  }
  nds_io_write(Map::kCpu, a, v & 0xFFFFu, 2);
}
template <class Map>
inline void st32(u32 a, u32 v) {
  nds_mem_touched();
  // any of the four bytes in the watched range
  if (a - g_watch_lo + 3u < g_watch_len + 3u) nds_watch_hit(Map::kCpu, a, v, 4);
  Map::mark(a);
  if (u8* p = Map::map(a)) {
    put32(p, v);
    return;
  }
  nds_io_write(Map::kCpu, a, v, 4);
}
// Marks the overlay page of a store (only the page of its first byte:
// aligned stores never cross a 256-byte page).
[[gnu::always_inline]] inline void mark(int k, u32 a) {
  u32 o = a - g_ovl_lo[k];
  if (o < g_ovl_len[k]) {
    g_ovl_dirty[k][o >> 8] = 1;
    g_ovl_any[k] = 1;
  }
}
}  // namespace nds_mem_detail

// ARM9 decoding: ITCM first (it wins where the two overlap), then the
// movable DTCM, then main RAM 0x02000000-0x02FFFFFF; everything else is I/O.
namespace nds9 {
constexpr int kCpu = 9;
[[gnu::always_inline]] inline u8* map(u32 a) {
  if (a < g_itcm_size) return g_itcm + (a & 0x7FFFu);
  u32 d = a - g_dtcm_base;
  if (d < g_dtcm_span) return g_dtcm + (d & 0x3FFFu);
  if (a - 0x02000000u < 0x01000000u) return g_main + (a & 0x3FFFFFu);
  return nullptr;
}
[[gnu::always_inline]] inline void mark(u32 a) { nds_mem_detail::mark(0, a); }
struct Map {
  static constexpr int kCpu = 9;
  static u8* map(u32 a) { return nds9::map(a); }
  static void mark(u32 a) { nds9::mark(a); }
};
inline u32 ld8(u32 a) { return nds_mem_detail::ld8<Map>(a); }
inline u32 ld32(u32 a) { return nds_mem_detail::ld32<Map>(a); }
inline u32 ldr32(u32 a) { return nds_mem_detail::ror32(ld32(a & ~3u), 8 * (a & 3u)); }
inline u32 ldrh(u32 a) { return nds_mem_detail::ld16<Map>(a & ~1u); }
inline u32 ldrsh(u32 a) { return static_cast<u32>(static_cast<i32>(static_cast<i16>(ldrh(a)))); }
inline void st8(u32 a, u32 v) { nds_mem_detail::st8<Map>(a, v); }
inline void st16(u32 a, u32 v) { nds_mem_detail::st16<Map>(a, v); }
inline void st32(u32 a, u32 v) { nds_mem_detail::st32<Map>(a, v); }
}  // namespace nds9

// ARM7 decoding: main RAM at 0x02xxxxxx, WRAM7 at 0x038-0x03F, shared WRAM
// at 0x030-0x037; everything else (the BIOS region included) is I/O.
namespace nds7 {
constexpr int kCpu = 7;
[[gnu::always_inline]] inline u8* map(u32 a) {
  if ((a & 0xFF000000u) == 0x02000000u) return g_main + (a & 0x3FFFFFu);
  u32 hi = a >> 23;
  if (hi == 7) return g_wram7 + (a & 0xFFFFu);
  if (hi == 6) return g_swram + (a & 0x7FFFu);
  return nullptr;
}
[[gnu::always_inline]] inline void mark(u32 a) { nds_mem_detail::mark(1, a); }
struct Map {
  static constexpr int kCpu = 7;
  static u8* map(u32 a) { return nds7::map(a); }
  static void mark(u32 a) { nds7::mark(a); }
};
inline u32 ld8(u32 a) { return nds_mem_detail::ld8<Map>(a); }
inline u32 ld32(u32 a) { return nds_mem_detail::ld32<Map>(a); }
inline u32 ldr32(u32 a) { return nds_mem_detail::ror32(ld32(a & ~3u), 8 * (a & 3u)); }
// an odd address reads the aligned halfword rotated right by 8
inline u32 ldrh(u32 a) {
  u32 h = nds_mem_detail::ld16<Map>(a & ~1u);
  return (a & 1u) ? nds_mem_detail::ror32(h, 8) : h;
}
// an odd address reads the byte there, sign-extended
inline u32 ldrsh(u32 a) {
  if (a & 1u) return static_cast<u32>(static_cast<i32>(static_cast<i8>(ld8(a))));
  return static_cast<u32>(static_cast<i32>(static_cast<i16>(nds_mem_detail::ld16<Map>(a))));
}
inline void st8(u32 a, u32 v) { nds_mem_detail::st8<Map>(a, v); }
inline void st16(u32 a, u32 v) { nds_mem_detail::st16<Map>(a, v); }
inline void st32(u32 a, u32 v) { nds_mem_detail::st32<Map>(a, v); }
}  // namespace nds7

// Places the DTCM at base with a virtual size of span bytes (0: disabled).
inline void nds_set_dtcm(u32 base, u32 span) {
  g_dtcm_base = base;
  g_dtcm_span = span;
  g_dtcm_size = span < kDtcmSize ? span : kDtcmSize;
}

// Host-side decoding of a CPU's plain RAM (null when not plain RAM).
inline u8* nds_map(int cpu, u32 a) { return cpu == 9 ? nds9::map(a) : nds7::map(a); }
