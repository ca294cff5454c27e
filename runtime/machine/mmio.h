// I/O register dispatch and the per-CPU register file.
#pragma once

#include "nds.h"

extern u8 g_palette[0x800];
extern u8 g_oam[0x800];

u32 nds_mmio_read(int cpu, unsigned addr, int len);
void nds_mmio_write(int cpu, unsigned addr, unsigned value, int len);
u16 io_reg16(int cpu, unsigned addr);
void io_set16(int cpu, unsigned addr, u16 value);
u32 io_reg(int cpu, unsigned addr);
void io_set(int cpu, unsigned addr, u32 value);
void mmio_set_keys(u16 keys, u16 extkeys);
void mmio_reset();
