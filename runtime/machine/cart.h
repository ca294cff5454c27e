// Cartridge: the dump, card commands and card DMA, backup memory and the
// save file, the cartridge file system.
#pragma once

#include <string>
#include <vector>

#include "nds.h"

// Loads the dump (with the --replace-file substitutions), the chip id and the
// backup memory from the save file. False after printing why to standard
// error: a dump that is missing, too short, unreadable or no cartridge, a
// malformed file table under --replace-file, or a save file that exists but
// cannot be read whole (left untouched).
bool cart_open(NdsConfig const& config);
// Writes the backup memory to the save file when it changed since the last
// write: a temporary file beside it (beside a symbolic link's target, the
// link kept), flushed to disk, then renamed over it. On failure one log
// line, false, and the old file stays as it was.
bool cart_save();
// The save file passes to another process: the backup memory is not written
// to it again in this run (cart_save and the idle-time save do nothing).
void cart_save_release();
// Per VBlank: writes the save once the backup memory has been idle for a
// second of DS time after the game's last store.
void cart_vblank();

u8 const* cart_rom();  // the image's bytes (header at 0)
u64 cart_rom_size();
u32 cart_chip_id();

// Card port and backup SPI (0x040001A0 to 0x040001BF, data at 0x04100010).
bool cart_word_ready();
u32 cart_data_word(int cpu);
void cart_write(int cpu, unsigned addr, unsigned value, int len);
u16 cart_read(int cpu, unsigned addr, int len);

// The file of the cartridge file system at a path such as
// "data/sound_data.sdat": its id and byte range [start, end) in the image.
// False when the path names no file.
bool cart_find_file(std::string const& name, u32* id, u32* start, u32* end);

// The backup memory as it is now (diagnosis and tests).
std::vector<u8> const& cart_backup();
std::string const& cart_save_path();

// Test seam: runs between the flushed temporary save file and its rename.
extern void (*g_cart_before_rename)(char const* temp_path);
