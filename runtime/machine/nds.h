// The emulated machine: run configuration, logging, scheduler, guest
// threads and interrupts, boot and end of run.
#pragma once

#include <cstdarg>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../cpu/arm.h"

// ---- run configuration ----

enum NdsLayout : i32 { kLayoutStacked = 0, kLayoutSide = 1, kLayoutTop = 2, kLayoutBottom = 3 };

struct NdsConfig {
  std::string rom;
  std::string out = "build/run";
  std::string save;
  u32 save_size = 8192;
  u64 vblanks = 0;
  u8 trace = 0;
  u8 dump = 1;
  i32 calls = 0;
  u32 break_addr = 0;
  i32 break_cpu = 9;
  u32 watch_addr = 0;
  u32 watch_len = 0;
  std::string input;
  i32 ticks9 = 16;
  i32 ticks7 = 24;
  u8 window = 0;
  i32 scale = 0;
  u8 fullscreen = 0;
  i32 fps = 0;
  i32 layout = kLayoutStacked;
  u8 low_latency = 0;
  i32 filter = 0;
  i32 vsync = 0;
  std::string title;
  double audio_latency = 3.0;
  std::vector<u64> shots;
  u64 shot_every = 0;
  std::map<std::string, std::string> ports;
  std::vector<std::pair<std::string, std::string>> replace_files;
};

extern NdsConfig g_cfg;
extern bool g_2d_on;

using NdsConfigHook = void (*)(NdsConfig&);
void nds_set_config_hook(NdsConfigHook fn);
NdsConfigHook nds_config_hook();

// Options outside NdsConfig, only for audio_open.
struct NdsCommandLine {
  NdsConfig cfg;
  bool mute = false;
  std::string wav;
};
// Parses argv into cl. Returns 0 on success, otherwise prints the message
// to standard error and returns the exit code (2).
int nds_parse_args(int argc, char** argv, NdsCommandLine& cl);
// The runner: parse, hook, boot, frame loop; returns only on failure (2).
int nds_main(int argc, char** argv);

// ---- DS time ----

constexpr u64 kDsHz = 67027964;
constexpr u64 kLineCycles = 4260;
constexpr u64 kFrameLines = 263;
constexpr u64 kFrameCycles = kLineCycles * kFrameLines;  // 1,120,380
constexpr u64 kSliceCycles = 1065;

// ---- logging ----

// "[%5llu:%03llu %s] " for DS time t and the running CPU (9, 7 or 0).
std::string nds_log_prefix(u64 t, int running);
void vlog(char const* label, char const* fmt, va_list args);
[[gnu::format(printf, 1, 2)]] void nds_note(char const* fmt, ...);
[[gnu::format(printf, 1, 2)]] void nds_trace(char const* fmt, ...);
[[gnu::format(printf, 3, 4)]] void nds_once(char const* key, u32 n, char const* fmt, ...);
[[noreturn, gnu::format(printf, 1, 2)]] void nds_fatal(char const* fmt, ...);
void nds_stop(char const* reason);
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
extern u32 g_calls_pos[2];
extern u64 g_irq_count[2][32];
inline int cpu_index(int cpu) { return cpu == 9 ? 0 : 1; }

u32 guest_of(int cpu, void const* native);

// ---- scheduler ----

using EventFn = void (*)(u64 when);
void nds_event_set(int slot, EventFn fn);
void nds_schedule(int slot, u64 when);
void nds_cancel(int slot);
bool nds_event_armed(int slot);
u64 nds_event_when(int slot);
constexpr int kEvHblank = 0, kEvLine = 1, kEvTimer9 = 2, kEvTimer7 = 6, kEvFree = 10, kEvSlots = 11;

bool nds_run_frame();
void nds_halt(ArmContext& ctx);
void nds_spend(ArmContext& ctx, u64 cycles);
u64 nds_now();
int nds_running();
ArmContext& nds_cpu(int n);
u64 nds_vblanks();
void nds_count_vblank();
extern u64 g_now;
extern i32 g_budget_start[2];
void machine_reset();  // scheduler state back to its start (boot)

// ---- guest threads and interrupts ----

struct Coro;
struct GuestThread {
  Coro* coro;
  i32 cpu;
  i32 id;
  u32 marker;
  u32 resume_pc;
  bool saved;
  u32 saved_sp;
};
GuestThread* new_thread(int cpu, u32 pc);
GuestThread* thread_for(ArmContext& ctx, u32 addr);
GuestThread* nds_current_thread(int cpu);
int nds_thread_count(int cpu);
int nds_current_thread_id(int cpu);  // -1 when none
void nds_switch_to_thread(int cpu);  // scheduler: run the CPU's current thread
void threads_reset();

void nds_irq_raise(int cpu, int bit);
void nds_irq_update(int cpu);
u32 nds_irq_marker(int cpu);
void nds_irq_return(ArmContext& ctx);
void arm_overlay_found(int cpu, ArmModule const* m);
void arm_call_unknown(ArmContext& ctx, u32 target);
void arm_interpreting(ArmContext& ctx, u32 addr);
inline bool arm_is_marker(u32 a) { return (a & 0xFFF0000Fu) == 0x0F000000u; }

// The interpreter: runs guest code from addr until it reaches native code
// again (or returns), leaving next_pc set.
void arm_interpret(ArmContext& ctx, u32 addr);

// ---- boot and end of run ----

bool nds_boot(NdsConfig const& config);
void nds_cp15_boot();
[[noreturn]] void nds_finish();
u32 nds_cp15_control();
