// Guest threads and interrupts.
#pragma once

#include "cpu/arm.h"
#include "cpu/runtime_link.h"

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
int nds_current_thread_id(int cpu);       // -1 when none
void nds_switch_to_thread(int cpu);       // scheduler: run the CPU's current thread
extern GuestThread* g_thread_current[2];  // by CPU index; null before the first thread
// The CPU's current thread's coroutine, or null.
inline Coro* nds_thread_coro(int cpu) {
  GuestThread* t = g_thread_current[cpu_index(cpu)];
  return t ? t->coro : nullptr;
}
void threads_reset();

void nds_irq_raise(int cpu, int bit);
void nds_irq_update(int cpu);
u32 nds_irq_marker(int cpu);
void nds_irq_return(ArmContext& ctx);
inline bool arm_is_marker(u32 a) { return (a & 0xFFF0000Fu) == 0x0F000000u; }
