// DS time and the scheduler: machine events, slices, halting and the VBlank
// count.
#pragma once

#include "cpu/arm.h"

// ---- DS time ----

constexpr u64 kDsHz = 67027964;
constexpr u64 kLineCycles = 4260;
constexpr u64 kFrameLines = 263;
constexpr u64 kFrameCycles = kLineCycles * kFrameLines;  // 1,120,380
constexpr u64 kSliceCycles = 1065;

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
// For threads other than the main one, which alone runs the machine: the
// time of the current slice and the running CPU (9, 7 or 0), read as
// relaxed atomics; fit to stamp a log line, not to act on.
u64 nds_now_relaxed(int* running);
ArmContext& nds_cpu(int n);
u64 nds_vblanks();
void nds_count_vblank();
extern u64 g_now;
extern i32 g_budget_start[2];
void machine_reset();  // scheduler state back to its start (boot)
