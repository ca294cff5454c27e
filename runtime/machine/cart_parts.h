// What the cartridge's files share: the image (cart.cpp), the backup memory
// and its save file (cart_backup.cpp) and the file system (cart_fs.cpp).
// Only those files include it.
#pragma once

#include <string>
#include <vector>

#include "cart.h"

namespace cart_parts {

extern std::vector<u8> g_rom;

// Image access; bytes past the end read as 0.
u32 rom8(u64 off);
u32 rom16(u64 off);
u32 rom32(u64 off);
void put32(u64 off, u32 v);

enum class ReadResult { kOk, kMissing, kError, kTooBig };
// Reads a regular file whole. kMissing only when nothing is at the path;
// anything there that cannot be read whole is an error (why says what); a
// file of more than max bytes is kTooBig and not read (size says how many).
ReadResult read_file(std::string const& path, std::vector<u8>& out, std::string& why, u64 max,
                     u64* size = nullptr);

// Applies --replace-file. False (after printing why) when the image's file
// tables lie outside it: patching them would write out of bounds.
bool replace_files(NdsConfig const& config);

// Finds the save file's path and loads the backup memory from it; false
// after printing why (the backup memory is then empty).
bool backup_open(NdsConfig const& config);
// Forgets the backup memory and the save path.
void backup_close();
// Deselects the chip and clears the save's write state (a new run).
void backup_reset();
// One byte on the backup SPI bus; hold keeps the chip selected after it.
void backup_byte(u8 b, bool hold);
// The chip is deselected (end of a held transfer).
void backup_end();
u8 backup_out();

}  // namespace cart_parts
