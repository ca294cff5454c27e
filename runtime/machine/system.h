// Timers, DMA, IPC and the maths unit (timer.cpp, dma.cpp, ipc.cpp, math.cpp).
#pragma once

#include "nds.h"

// Clears the timer records and installs the timer events (slots 2 to 9).
void timer_reset();
void dma_reset();
// Both of the above. The IPC queues are not cleared: they start empty with
// the process.
inline void system_reset() {
  timer_reset();
  dma_reset();
}

// TMxCNT_L read: the counter of timer n at the current DS time.
u16 timer_read(int cpu, int n);
// half 0 = TMxCNT_L (reload), 1 = TMxCNT_H (control).
void timer_write(int cpu, int n, int half, u16 value);

// After a write to DMAxCNT_H has been stored in the register file.
void dma_write(int cpu, int ch);
// Starts every armed channel of cpu whose start mode is mode: the display
// timing calls (9, 2) at each visible HBlank and (9, 1), (7, 1) at VBlank.
void dma_event(int cpu, int mode);
// Moves card data while the card has words ready, on the lowest armed card
// channel of cpu; the card calls it when a command with data begins.
void dma_card(int cpu);

// IPCSYNC 0x04000180, IPCFIFOCNT 0x04000184, IPCFIFOSEND 0x04000188 and
// IPCFIFORECV 0x04100000 (addresses taken & 0xFFFFFF).
u32 ipc_read(int cpu, unsigned addr, int len);
void ipc_write(int cpu, unsigned addr, unsigned value, int len);

// Recomputes the divider (0x04000280-0x040002AF) or the square root
// (0x040002B0-0x040002BF) after a write to the register word at addr.
void math_write(unsigned addr);
