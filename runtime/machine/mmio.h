// I/O register dispatch and the per-CPU register file.
#pragma once

#include "nds.h"

// Palette RAM and OAM of the ARM9 (2 KiB each, mirrored every 2 KiB); the 2D
// engines read them directly.
extern u8 g_palette[0x800];
extern u8 g_oam[0x800];

// Every access outside plain RAM. len is 1, 2 or 4; a read returns the
// value in its low len bytes, a write stores the low len bytes of value.
u32 nds_mmio_read(int cpu, unsigned addr, int len);
void nds_mmio_write(int cpu, unsigned addr, unsigned value, int len);

// Raw register file, without device side effects. A register address is
// folded to its halfword modulo 8 KiB, per CPU; the word accessors take two
// such halfwords (addr and addr + 2, each folded).
u16 io_reg16(int cpu, unsigned addr);
// Where the register file keeps a halfword (fixed for the whole run), for
// a device that reads one at every step.
u16 const* io_reg16_at(int cpu, unsigned addr);
void io_set16(int cpu, unsigned addr, u16 value);
u32 io_reg(int cpu, unsigned addr);
void io_set(int cpu, unsigned addr, u32 value);

// KEYINPUT and the ARM7's EXTKEYIN (a key reads 0 while held).
void mmio_set_keys(u16 keys, u16 extkeys);
// Clears the register file and the wireless RAM and presets the registers
// whose power-on value matters; at boot, before the other device resets.
void mmio_reset();
