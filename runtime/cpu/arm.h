// The interface between generated guest-code modules and the runtime.
// Every generated object includes this header (and through it the inline
// memory-access helpers); the runtime includes it for the shared records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// Architectural state of one guest CPU plus the scheduler's fields beside it.
// Plain record: the boot zeroes it, generated code works on it directly.
struct ArmContext {
  u32 r[16];         // r0-r15 of the current mode (r15 not kept current)
  u32 n, z, c, v;    // condition flags, 0 or 1 each
  u32 q;             // sticky saturation flag (ARM9 only)
  u32 i, f;          // IRQ and FIQ disable
  u32 mode;          // CPSR mode bits 0x10-0x1F
  u32 next_pc;       // where control continues; bit 0 = Thumb
  i32 budget;        // poll budget
  u32 cpu;           // 9 or 7
  u32 banked[6][2];  // {r13, r14} of each mode group while not current
  u32 fiq_other[5];  // r8-r12 of the bank not in use
  u32 spsr[6];       // per mode group; entry 0 unused
  u32 irq_line;      // IME && (IE & IF)
  // machine fields
  u32 machine_cpu;
  u64 clock;  // DS time of this CPU
  u8 halted;
  u32 ime;
  u32 ie;
  u32 iflags;
};

// Mode helpers (banking, SPSR, exception return, user-bank view).
int arm_mode_group(u32 mode);
bool arm_mode_has_spsr(u32 mode);
u32 arm_cpsr(ArmContext const& ctx);  // composed CPSR, no T bit
void arm_set_mode(ArmContext& ctx, u32 mode);
u32 arm_get_spsr(ArmContext const& ctx);
void arm_set_spsr(ArmContext& ctx, u32 value, u32 fields);
void arm_restore_cpsr(ArmContext& ctx, u32 target);
u32 arm_user_reg(ArmContext const& ctx, int n);
void arm_set_user_reg(ArmContext& ctx, int n, u32 value);

// ---- module tables ----

using ArmFn = void (*)(ArmContext&);
using ArmHookFn = void (*)(ArmContext&, ArmFn);

struct ArmSegment {
  u32 base;
  u32 size;
  u32 crc32;
  u32 kind;  // 0 program region, 2 overlay region, 3 alternative identity
};

struct ArmFunc {
  u32 addr;  // bit 0 set for a Thumb entry
  ArmFn fn;
};

struct ArmExtent {
  u32 start;
  u32 len;
};

struct ArmHook {
  u32 addr;
  ArmHookFn* slot;
};

struct ArmModule {
  char const* name;
  u32 cpu;
  ArmSegment const* segs;
  u32 nsegs;
  ArmFunc const* funcs;
  u32 nfuncs;
  u32 const* landings;
  u32 nlandings;
  i32 overlay;  // -1 for a main module
  ArmExtent const* extents;
  u32 const* crcs;
  ArmHook const* hooks;
  u32 nhooks;
};

// Carries a landing address up the host stack to the function holding it.
struct ArmUnwind {
  u32 target;
};

// The build's module list, in boot search order (constant data).
extern ArmModule const* const g_arm_modules[];
extern i32 const g_arm_nmodules;

// Replaces the module list (tests); null restores the build's own list.
// Forgets the active modules and the overlay areas.
void arm_set_module_list(ArmModule const* const* list, i32 n);
ArmModule const* const* arm_modules();
i32 arm_nmodules();

u32 nds_crc32(u8 const* data, u64 len, u32 seed);
// CRC-32 of guest bytes read through the CPU's map, in chunks; false when a
// byte is not plain RAM.
bool arm_guest_crc(int cpu, u32 base, u32 len, u32& crc);
ArmModule const* arm_module(char const* name);
bool arm_identify(ArmModule const* m);
void arm_activate(ArmModule const* m);
ArmModule const* arm_active(int cpu);
bool arm_set_hook(int cpu, u32 addr, ArmHookFn fn);
ArmFn arm_lookup(int cpu, u32 addr);
void arm_overlays_unknown();
bool arm_is_landing(int cpu, u32 addr);
void arm_call(ArmContext& ctx, u32 target);
void arm_jump(ArmContext& ctx, u32 target);

// ---- runtime entry points called by generated code ----

extern i32 g_arm_trace;
void arm_trace_enter(ArmContext& ctx, u32 addr);
void arm_poll(ArmContext& ctx);
[[noreturn]] void arm_bad_return(ArmContext& ctx, u32 expected);
void arm_swi(ArmContext& ctx, u32 number, u32 return_address);
u32 arm_cp15_read(ArmContext& ctx, u32 opc1, u32 crn, u32 crm, u32 opc2);
void arm_cp15_write(ArmContext& ctx, u32 opc1, u32 crn, u32 crm, u32 opc2, u32 value);
void arm_exception_return(ArmContext& ctx, u32 target);
void arm_context_saved(ArmContext& ctx);
[[noreturn]] void arm_undefined(ArmContext& ctx, u32 addr);

// Code-address normalisation for BX-style transfers.
inline u32 arm_norm(u32 target) { return (target & 1) ? target : (target & ~3u); }

#include "mem.h"
