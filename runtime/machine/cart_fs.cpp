// The cartridge file system: paths through the file name table, file ranges
// from the allocation table, and the --replace-file substitutions.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cart_parts.h"

using namespace cart_parts;

namespace {

// File id of a path by the file name table; false when it names no file.
bool walk(std::string const& name, u32* id) {
  // Offset 0x40 of the image holds the position of the name table. Directory 0 is the root, so
  // paths start directly with a name; a leading slash would make the first part empty. Each pass
  // uses up one part of the path, so directories that point back at each other cannot keep the
  // loop going.
  u64 fnt = rom32(0x40);
  u32 dir = 0;
  size_t begin = 0;
  for (;;) {
    size_t slash = name.find('/', begin);
    bool last = slash == std::string::npos;
    std::string_view part(name.data() + begin, (last ? name.size() : slash) - begin);
    u64 entry = fnt + 8ull * dir;
    u64 p = fnt + rom32(entry);
    u32 file = rom16(entry + 4);
    bool found = false;
    // A zero byte ends a directory's list, and so does the end of the image, where reads give 0.
    // Bit 7 marks a subdirectory and the low 7 bits give the name length: 0x83 is a directory with
    // a 3-byte name and a 2-byte id, 6 bytes in all.
    for (u32 tl; !found && (tl = rom8(p)) != 0;) {
      ++p;
      u32 len = tl & 0x7F;
      bool same = part.size() == len;
      for (u32 k = 0; same && k < len; ++k) same = rom8(p + k) == static_cast<u8>(part[k]);
      if (tl & 0x80) {
        if (same && !last) {
          dir = rom16(p + len) & 0xFFF;
          found = true;
        }
        p += len + 2;
      } else {
        if (same && last) {
          *id = file;
          return true;
        }
        // File ids are not stored but counted from the directory's first id, and subdirectories
        // use none up: with first id 20, the entries file, directory, file give 20 and 21.
        ++file;
        p += len;
      }
    }
    // A matching file has already returned, so reaching the last part here means the path names a
    // directory or nothing.
    if (!found || last) return false;
    begin = slash + 1;
  }
}

u64 fat_offset() { return g_rom.size() >= 0x4C ? rom32(0x48) : 0; }
u64 fat_files() { return g_rom.size() >= 0x50 ? rom32(0x4C) / 8 : 0; }

}  // namespace

bool cart_parts::replace_files(NdsConfig const& config) {
  u64 size0 = g_rom.size();
  u64 fnt = rom32(0x40), fat = fat_offset(), files = fat_files();
  if (g_rom.size() < 0x44 || fnt + 8 > g_rom.size()) {
    std::fprintf(stderr,
                 "--replace-file: %s is damaged: its file name table (at %08llX) lies past the end of the "
                 "%llu-byte image\n",
                 config.rom.c_str(), static_cast<unsigned long long>(fnt),
                 static_cast<unsigned long long>(g_rom.size()));
    return false;
  }
  if (fat + 8 * files > g_rom.size()) {
    std::fprintf(stderr,
                 "--replace-file: %s is damaged: its file allocation table (%llu files at %08llX) lies past "
                 "the end of the %llu-byte image\n",
                 config.rom.c_str(), static_cast<unsigned long long>(files),
                 static_cast<unsigned long long>(fat), static_cast<unsigned long long>(g_rom.size()));
    return false;
  }
  for (auto const& [name, path] : config.replace_files) {
    std::string shown = nds_printable(path);
    u32 id = 0;
    // The id check keeps the two put32 calls below inside the table whose bounds were tested
    // above.
    if (!walk(name, &id) || id >= files) {
      std::fprintf(stderr, "--replace-file: no %s on the cartridge\n", nds_printable(name).c_str());
      return false;
    }
    std::vector<u8> bytes;
    std::string why;
    // Replacements go after the image on a 512-byte boundary: 1000 becomes 1024, and 1024 stays.
    // The read limit keeps the end offset within the table's 32 bits.
    u64 start = (g_rom.size() + 511) & ~u64{511};
    switch (read_file(path, bytes, why, 0xFFFFFFFFull - start)) {
      case ReadResult::kOk:
        break;
      case ReadResult::kTooBig:
        std::fprintf(stderr, "--replace-file: %s does not fit on the cartridge\n", shown.c_str());
        return false;
      case ReadResult::kMissing:
        why = "there is no such file";
        [[fallthrough]];
      case ReadResult::kError:
        std::fprintf(stderr, "--replace-file: cannot read %s (%s)\n", shown.c_str(), why.c_str());
        return false;
    }
    g_rom.resize(start + bytes.size(), 0xFF);
    if (!bytes.empty()) std::memcpy(g_rom.data() + start, bytes.data(), bytes.size());
    put32(fat + 8ull * id, static_cast<u32>(start));
    put32(fat + 8ull * id + 4, static_cast<u32>(start + bytes.size()));
    nds_note("cartridge: file %d %s from %s (%ld bytes)", static_cast<int>(id), name.c_str(), path.c_str(),
             static_cast<long>(bytes.size()));
  }
  // Pads by doubling the original size until everything fits; with no replacements the size does
  // not change.
  u64 target = size0;
  while (target < g_rom.size()) target *= 2;
  g_rom.resize(target, 0xFF);
  return true;
}

bool cart_find_file(std::string const& name, u32* id, u32* start, u32* end) {
  u32 file = 0;
  if (!walk(name, &file) || file >= fat_files()) return false;
  u64 at = fat_offset() + 8ull * file;
  // The outputs are written only after this test, so a failed lookup leaves them as they were.
  if (at + 8 > g_rom.size()) return false;
  *id = file;
  *start = rom32(at);
  *end = rom32(at + 4);
  return true;
}
