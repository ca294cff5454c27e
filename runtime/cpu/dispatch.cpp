// Module tables: CRC-32, identity and activation, hooks, and dispatch from
// guest addresses to native functions, with overlays recognised by the
// CRC-32 of their bytes.
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "arm.h"
#include "machine/log.h"
#include "runtime_link.h"

namespace {

// constant-initialised: hooks are set from static initialisers
constinit ArmModule const* const* g_list = g_arm_modules;
constinit i32 g_nlist = -1;  // -1: the build's own list

i32 list_size() { return g_nlist < 0 ? g_arm_nmodules : g_nlist; }

// Active main module per CPU, null until arm_activate. While it is null, arm_lookup finds nothing
// for that CPU, not even overlay functions.
ArmModule const* g_active[2];

// One overlay entry. Overlays may share memory, so several can have the same addr; m and idx lead
// to the extent and CRC that tell them apart.
struct OvFn {
  u32 addr;
  ArmModule const* m;
  u32 idx;
};

// The address range [lo, hi) covers the first segments of one CPU's overlays. status runs parallel
// to fns, and pages[p] holds the indices in fns of the functions whose bytes touch 256-byte page
// p. An empty area has lo equal to hi.
struct OvArea {
  u32 lo = 0, hi = 0;
  std::vector<OvFn> fns;
  std::vector<u8> status;  // 0 unknown, 1 match, 2 mismatch
  std::vector<std::vector<u32>> pages;
  std::vector<u8> dirty;
  std::vector<ArmModule const*> loaded;
};

OvArea g_area[2];
bool g_areas_made = false;

int index_of(int cpu) { return cpu == 9 ? 0 : 1; }

// Built on first need and kept until arm_set_module_list clears the flag, so it reflects the
// module list as it stood at that first use.
void make_areas() {
  if (g_areas_made) return;
  g_areas_made = true;
  for (int k = 0; k < 2; ++k) {
    u32 cpu = k == 0 ? 9 : 7;
    OvArea& a = g_area[k];
    bool any = false;
    u32 lo = 0xFFFFFFFF, hi = 0;
    for (i32 j = 0; j < list_size(); ++j) {
      ArmModule const* m = g_list[j];
      if (m->cpu != cpu || m->overlay < 0 || m->nsegs == 0) continue;
      any = true;
      lo = std::min(lo, m->segs[0].base);
      hi = std::max(hi, m->segs[0].base + m->segs[0].size);
      for (u32 e = 0; e < m->nfuncs; ++e) a.fns.push_back({m->funcs[e].addr, m, e});
    }
    if (!any) continue;
    lo &= ~0xFFu;
    a.lo = lo;
    a.hi = hi;
    // Must precede the page lists, which store positions in the sorted order. Being stable, it
    // keeps functions of equal address in module list order, the order in which arm_lookup tries
    // them.
    std::stable_sort(a.fns.begin(), a.fns.end(),
                     [](OvFn const& x, OvFn const& y) { return x.addr < y.addr; });
    a.status.assign(a.fns.size(), 0);
    u32 npages = (hi - lo + 255) / 256;
    a.pages.assign(npages, {});
    a.dirty.assign(npages, 0);
    for (u32 i = 0; i < a.fns.size(); ++i) {
      ArmExtent const& x = a.fns[i].m->extents[a.fns[i].idx];
      if (x.len == 0) continue;
      // A function at offset 0xF0 with length 0x20 ends at 0x10F, so it is listed under pages 0
      // and 1. Length 0 was skipped above because the minus one would give a wrong last page.
      u32 first = (x.start - lo) / 256, last = (x.start + x.len - 1 - lo) / 256;
      for (u32 p = first; p <= last && p < npages; ++p) a.pages[p].push_back(i);
    }
    // Points into the vector's storage, so dirty must not be resized while this pointer is
    // published.
    g_ovl_dirty[k] = a.dirty.data();
    g_ovl_lo[k] = lo;
    g_ovl_len[k] = (hi - lo + 255) & ~0xFFu;
  }
}

bool segs_overlap(ArmModule const* a, ArmModule const* b) {
  u32 a0 = a->segs[0].base, a1 = a0 + a->segs[0].size;
  u32 b0 = b->segs[0].base, b1 = b0 + b->segs[0].size;
  return a0 < b1 && b0 < a1;
}

// Hashes one function's guest bytes, records the verdict in status and keeps the loaded list in
// step with it. Bytes that cannot be read count as a mismatch.
void check_fn(OvArea& a, int cpu, u32 i) {
  OvFn const& f = a.fns[i];
  ArmExtent const& x = f.m->extents[f.idx];
  u32 want = f.m->crcs[f.idx];
  bool match;
  if (x.len == 0) {
    match = want == 0;
  } else {
    u32 crc;
    match = arm_guest_crc(cpu, x.start, x.len, crc) && crc == want;
  }
  a.status[i] = match ? 1 : 2;
  auto it = std::find(a.loaded.begin(), a.loaded.end(), f.m);
  if (match && it == a.loaded.end()) {
    // Two overlays that share memory cannot both be present, so a match evicts those overlapping
    // the new one before it is added.
    std::erase_if(a.loaded, [&](ArmModule const* o) { return segs_overlap(o, f.m); });
    a.loaded.push_back(f.m);
    arm_overlay_found(cpu, f.m);
  } else if (!match && it != a.loaded.end()) {
    a.loaded.erase(it);
  }
}

[[noreturn]] void table_defect(ArmModule const* m, char const* what) {
  nds_fatal("module %s: %s (the build's module table is defective)", m->name ? m->name : "?", what);
}

// Enforces what the binary searches rely on: entries and landings strictly ascending. For overlays
// it also ensures that the segment, extents and CRCs used without further checks exist.
void check_module(ArmModule const* m) {
  for (u32 e = 1; e < m->nfuncs; ++e) {
    if (m->funcs[e].addr == m->funcs[e - 1].addr) table_defect(m, "an entry is listed twice");
    if (m->funcs[e].addr < m->funcs[e - 1].addr) table_defect(m, "the entry table is not sorted");
  }
  for (u32 e = 0; e < m->nfuncs; ++e)
    if (!m->funcs[e].fn) table_defect(m, "an entry has no function");
  for (u32 e = 1; e < m->nlandings; ++e)
    if (m->landings[e] <= m->landings[e - 1]) table_defect(m, "the landings are not sorted");
  if (m->overlay >= 0) {
    if (m->nsegs == 0) table_defect(m, "an overlay has no segment");
    if (m->nfuncs && (!m->extents || !m->crcs)) table_defect(m, "an overlay lacks its extents or CRCs");
    // Entry addresses carry the Thumb state in bit 0, while extents give plain byte addresses.
    for (u32 e = 0; e < m->nfuncs; ++e)
      if (m->extents[e].start != (m->funcs[e].addr & ~1u))
        table_defect(m, "an overlay's extents disagree with its entries");
  }
}

}  // namespace

void arm_set_module_list(ArmModule const* const* list, i32 n) {
  g_list = list ? list : g_arm_modules;
  g_nlist = list ? n : -1;
  g_active[0] = g_active[1] = nullptr;
  for (auto& a : g_area) a = OvArea{};
  g_areas_made = false;
  for (int k = 0; k < 2; ++k) {
    g_ovl_lo[k] = g_ovl_len[k] = 0;
    g_ovl_dirty[k] = nullptr;
    g_ovl_any[k] = 0;
  }
}

ArmModule const* const* arm_modules() { return g_list; }
i32 arm_nmodules() { return list_size(); }

// Reads through a 4096-byte buffer, passing each result on as the next seed: 10000 bytes go as
// 4096, 4096 and 1808. When a read fails, crc holds only a partial value.
bool arm_guest_crc(int cpu, u32 base, u32 len, u32& crc) {
  u8 buf[4096];
  crc = 0;
  while (len) {
    u32 n = len < sizeof buf ? len : static_cast<u32>(sizeof buf);
    if (!nds_mem_read(cpu, base, buf, n)) return false;
    crc = nds_crc32(buf, n, crc);
    base += n;
    len -= n;
  }
  return true;
}

u32 nds_crc32(u8 const* data, u64 len, u32 seed) {
  // zlib's slice-by-N implementation of the same reflected polynomial
  return len ? static_cast<u32>(crc32_z(seed, data, static_cast<z_size_t>(len))) : seed;
}

ArmModule const* arm_module(char const* name) {
  for (i32 j = 0; j < list_size(); ++j)
    if (g_list[j]->name && std::strcmp(g_list[j]->name, name) == 0) return g_list[j];
  return nullptr;
}

bool arm_identify(ArmModule const* m) {
  int cpu = m->cpu == 9 ? 9 : 7;
  for (u32 s = 0; s < m->nsegs; ++s) {
    ArmSegment const& g = m->segs[s];
    if (g.kind != 0) continue;
    // The unsigned subtraction tests both ends of a range at once, as an address below the base
    // wraps to a huge number. Segments outside these ranges are skipped and do not count against
    // the module.
    bool counted = cpu == 9 ? (g.base < 0x03000000u || g.base - g_dtcm_base < g_dtcm_span)
                            : (g.base - 0x02000000u < 0x02000000u);
    if (!counted) continue;
    u32 crc;
    if (!arm_guest_crc(cpu, g.base, g.size, crc) || crc != g.crc32) return false;
  }
  return true;
}

// Overlays of the same CPU are checked too, because lookups can reach them as soon as the module
// is active.
void arm_activate(ArmModule const* m) {
  check_module(m);
  for (i32 j = 0; j < list_size(); ++j)
    if (g_list[j]->cpu == m->cpu && g_list[j]->overlay >= 0) check_module(g_list[j]);
  g_active[m->cpu == 9 ? 0 : 1] = m;
}

ArmModule const* arm_active(int cpu) { return g_active[index_of(cpu)]; }

// Sets the slot in every listed module of this CPU that has a hook at addr, active or not; false
// means that none has one.
bool arm_set_hook(int cpu, u32 addr, ArmHookFn fn) {
  bool any = false;
  for (i32 j = 0; j < list_size(); ++j) {
    ArmModule const* m = g_list[j];
    if (static_cast<int>(m->cpu) != cpu) continue;
    for (u32 h = 0; h < m->nhooks; ++h)
      if (m->hooks[h].addr == addr) {
        *m->hooks[h].slot = fn;
        any = true;
      }
  }
  return any;
}

// Tries the active main module first, then the overlays. Addresses are compared with bit 0
// included, so an ARM and a Thumb entry at the same place stay distinct.
ArmFn arm_lookup(int cpu, u32 addr) {
  int k = index_of(cpu);
  ArmModule const* m = g_active[k];
  if (!m) return nullptr;
  ArmFunc const* b = m->funcs;
  ArmFunc const* e = b + m->nfuncs;
  ArmFunc const* it = std::lower_bound(b, e, addr, [](ArmFunc const& f, u32 a) { return f.addr < a; });
  if (it != e && it->addr == addr) return it->fn;
  make_areas();
  OvArea& a = g_area[k];
  if ((addr & ~1u) - a.lo >= a.hi - a.lo) return nullptr;
  // Turns written pages into unknown verdicts only when a lookup gets here. Nothing is hashed yet;
  // a function is checked again when its own address is asked for.
  if (g_ovl_any[k]) {
    g_ovl_any[k] = 0;
    for (u32 p = 0; p < a.dirty.size(); ++p) {
      if (!a.dirty[p]) continue;
      a.dirty[p] = 0;
      for (u32 i : a.pages[p]) a.status[i] = 0;
    }
  }
  auto lo =
      std::lower_bound(a.fns.begin(), a.fns.end(), addr, [](OvFn const& f, u32 x) { return f.addr < x; });
  // Walks the overlays that share this address, checking those still unknown; the first whose
  // bytes match wins.
  for (auto f = lo; f != a.fns.end() && f->addr == addr; ++f) {
    u32 i = static_cast<u32>(f - a.fns.begin());
    if (a.status[i] == 0) check_fn(a, cpu, i);
    if (a.status[i] == 1) return f->m->funcs[f->idx].fn;
  }
  return nullptr;
}

// Drops the verdicts only; the loaded lists stay as they are until check_fn runs again.
void arm_overlays_unknown() {
  for (auto& a : g_area) std::fill(a.status.begin(), a.status.end(), 0);
}

// Hashes nothing: overlays count only if an earlier lookup put them in loaded.
bool arm_is_landing(int cpu, u32 addr) {
  int k = index_of(cpu);
  if (ArmModule const* m = g_active[k])
    if (std::binary_search(m->landings, m->landings + m->nlandings, addr)) return true;
  make_areas();
  u32 a = addr & ~1u;
  for (ArmModule const* m : g_area[k].loaded) {
    if (a - m->segs[0].base >= m->segs[0].size) continue;
    if (std::binary_search(m->landings, m->landings + m->nlandings, addr)) return true;
  }
  return false;
}

// Differs from arm_jump only on a miss: a call goes to arm_call_unknown, while a jump leaves the
// target in next_pc for the caller to continue from.
void arm_call(ArmContext& ctx, u32 target) {
  if (ArmFn fn = arm_lookup(static_cast<int>(ctx.cpu), target)) return fn(ctx);
  arm_call_unknown(ctx, target);
}

void arm_jump(ArmContext& ctx, u32 target) {
  if (ArmFn fn = arm_lookup(static_cast<int>(ctx.cpu), target)) return fn(ctx);
  ctx.next_pc = target;
}
