// Guest memory arrays and the byte-copy entry points for host code.
#include "mem.h"

// Holds the guest RAM, the initial TCM placement and the watch and overlay state, and copies bytes
// between host and guest. Each byte's address is decoded anew, so a copy may cross from one array
// into another.
u8 g_main[kMainSize];
u8 g_itcm[kItcmSize];
u8 g_dtcm[kDtcmSize];
u8 g_wram7[kWram7Size];
u8 g_swram[kSwramSize];

constinit u32 g_dtcm_base = 0x027E0000;
constinit u32 g_dtcm_span = 0x4000;
constinit u32 g_dtcm_size = 0x4000;
constinit u32 g_itcm_size = 0x02000000;

constinit u32 g_mem_epoch = 0;
constinit u32 g_watch_lo = 0;
constinit u32 g_watch_len = 0;

constinit u32 g_ovl_lo[2] = {0, 0};
constinit u32 g_ovl_len[2] = {0, 0};
constinit u8* g_ovl_dirty[2] = {nullptr, nullptr};
constinit u8 g_ovl_any[2] = {0, 0};

// A byte outside plain RAM stops the copy with false; the bytes before it stay written and their
// overlay pages marked.
bool nds_mem_write(int cpu, u32 address, void const* src, u64 len) {
  nds_mem_touched();
  auto const* s = static_cast<u8 const*>(src);
  for (u64 k = 0; k < len; ++k) {
    u32 a = address + static_cast<u32>(k);
    u8* p = nds_map(cpu, a);
    if (!p) return false;
    if (cpu == 9)
      nds9::mark(a);
    else
      nds7::mark(a);
    *p = s[k];
  }
  return true;
}

bool nds_mem_read(int cpu, u32 address, void* dst, u64 len) {
  auto* d = static_cast<u8*>(dst);
  for (u64 k = 0; k < len; ++k) {
    u8 const* p = nds_map(cpu, address + static_cast<u32>(k));
    if (!p) return false;
    d[k] = *p;
  }
  return true;
}
