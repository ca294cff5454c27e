// The high-level BIOS: direct boot, interrupt entry, SWI functions.
#pragma once

#include "nds.h"

// Places the cartridge header, the firmware user settings and both programs
// in guest memory and sets both CPUs' registers and stacks. False after
// printing why to standard error (a program that lies past the image's end).
bool bios_direct_boot();
// The same from an explicit image, chip id and 0x70-byte firmware
// user-settings block (null leaves that area as it is).
bool bios_boot_image(u8 const* image, u64 size, u32 chip_id, u8 const* user_settings);

void bios_irq(ArmContext& ctx);
void bios_swi(ArmContext& ctx, u32 number);

// The system's CRC-16 (CRC-16/ARC table: reflected, polynomial 0x8005, no
// final XOR) continued from crc over len bytes.
u16 bios_crc16(u32 crc, u8 const* data, u64 len);
