// Logging, the end-of-run report and the rings of recent polls and calls
// that it shows.
#pragma once

#include <cstdarg>
#include <string>

#include "cpu/arm.h"

// "[%5llu:%03llu %s] " for DS time t and the running CPU (9, 7 or 0).
std::string nds_log_prefix(u64 t, int running);
void vlog(char const* label, char const* fmt, va_list args);
[[gnu::format(printf, 1, 2)]] void nds_note(char const* fmt, ...);
[[gnu::format(printf, 1, 2)]] void nds_trace(char const* fmt, ...);
// Logs once per (key, n); after kOnceLinesPerKind numbers of one key, one
// line says that further ones are not logged.
constexpr size_t kOnceLinesPerKind = 64;
[[gnu::format(printf, 3, 4)]] void nds_once(char const* key, u32 n, char const* fmt, ...);
[[noreturn, gnu::format(printf, 1, 2)]] void nds_fatal(char const* fmt, ...);
void nds_stop(char const* reason);
// text with its control bytes (below 0x20, and 0x7F) written as \xNN, for
// messages that quote what a user gave
std::string nds_printable(std::string const& text);
extern char const* g_stop;
void report();

struct CallRecord {
  u32 addr;
  u32 lr;
  i32 thread;
  u64 vblank;
};
constexpr u32 kPollRing = 256;
constexpr u32 kCallRing = 65536;
extern void const* g_ring[2][kPollRing];
extern u32 g_ring_pos[2];
extern CallRecord g_calls[2][kCallRing];
extern u64 g_calls_pos[2];  // records made; the ring holds the last kCallRing
extern u64 g_irq_count[2][32];
inline int cpu_index(int cpu) { return cpu == 9 ? 0 : 1; }

u32 guest_of(int cpu, void const* native);
