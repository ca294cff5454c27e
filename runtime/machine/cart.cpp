// Cartridge: the dump held in memory and the card command protocol. The
// backup memory is in cart_backup.cpp, the file system in cart_fs.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cart_parts.h"
#include "system.h"

namespace cart_parts {

std::vector<u8> g_rom;

// Reads a regular file whole into out. why is set only for kError; size, when given, is filled as
// soon as the length is known, so a caller can name it after kTooBig.
ReadResult read_file(std::string const& path, std::vector<u8>& out, std::string& why, u64 max, u64* size) {
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the type check below then
  // rejects it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Absence is a result of its own because callers differ: cart_open fails on it, while a
    // missing save file just means blank backup memory.
    if (errno == ENOENT || errno == ENOTDIR) return ReadResult::kMissing;
    why = std::strerror(errno);
    return ReadResult::kError;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    close(fd);
    return ReadResult::kError;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    close(fd);
    return ReadResult::kError;
  }
  if (size) *size = static_cast<u64>(st.st_size);
  if (static_cast<u64>(st.st_size) > max) {
    close(fd);
    return ReadResult::kTooBig;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 before the expected length means the file shrank after fstat; a partial image
    // is reported as an error and not used.
    if (n <= 0) {
      why = n < 0 ? std::strerror(errno) : "it ended early";
      close(fd);
      return ReadResult::kError;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return ReadResult::kOk;
}

// Bytes past the image read as 0, and rom16 and rom32 build on this, so header fields can be read
// from an image of any length.
u32 rom8(u64 off) { return off < g_rom.size() ? g_rom[off] : 0; }
u32 rom16(u64 off) { return rom8(off) | rom8(off + 1) << 8; }
u32 rom32(u64 off) { return rom16(off) | rom16(off + 2) << 16; }
// Little-endian like rom32, but without its range check: all four bytes must already lie inside
// the image.
void put32(u64 off, u32 v) {
  for (int k = 0; k < 4; ++k) g_rom[off + k] = static_cast<u8>(v >> (8 * k));
}

}  // namespace cart_parts

using namespace cart_parts;

namespace {

u64 g_rom_mask;  // card addresses wrap at the power of two that holds the image
u32 g_chip_id;

// card transfer
u32 g_romctrl;
u8 g_cmd[8];
// The reply to the current command. g_pos is the next word to hand out; when it reaches the size,
// no data is left.
std::vector<u32> g_data;
size_t g_pos;
// The CPU that started the last command, and so the one that gets its completion interrupt.
int g_owner = 9;
u16 g_auxcnt;

constexpr u32 kCardBase = 0x040001A0;
constexpr u64 kMinDump = 512;
constexpr u64 kMaxDump = 0xFFFFFFFF;  // what the card's 32-bit addresses reach

// A program (header fields at hdr: image offset, entry, load address, size)
// must lie inside the image.
bool program_inside(char const* rom, int cpu, u32 hdr) {
  u64 offset = rom32(hdr), size = rom32(hdr + 12);
  if (offset + size <= g_rom.size()) return true;
  std::fprintf(
      stderr,
      "cartridge: %s is not a cartridge dump: its ARM%d program (%llu bytes at %08llX) lies past the "
      "end of the %llu-byte file\n",
      rom, cpu, static_cast<unsigned long long>(size), static_cast<unsigned long long>(offset),
      static_cast<unsigned long long>(g_rom.size()));
  return false;
}

void reset_card() {
  g_romctrl = 0;
  std::memset(g_cmd, 0, sizeof g_cmd);
  g_data.clear();
  g_pos = 0;
  g_owner = 9;
  g_auxcnt = 0;
  backup_reset();
}

// ---- card commands ----

void transfer_done() {
  // Clears busy (bit 31) and data ready (bit 23). The interrupt is raised only when bit 14 of the
  // auxiliary control register asks for it.
  g_romctrl &= 0x7F7FFFFF;
  if (g_auxcnt & 0x4000) nds_irq_raise(g_owner, 19);
}

void start_command(int cpu) {
  u32 s = (g_romctrl >> 24) & 7;
  // The size code: 0 is no data, 7 is a single word, and 1 to 6 give 512 bytes to 16 KB.
  u32 bytes = s == 0 ? 0 : s == 7 ? 4 : 256u << s;
  g_owner = cpu;
  // All ones is the reply wherever nothing else is filled in, for unknown commands and for words
  // past the end of the image.
  g_data.assign(bytes / 4, 0xFFFFFFFF);
  g_pos = 0;
  switch (g_cmd[0]) {
    case 0xB8:
      for (u32& w : g_data) w = g_chip_id;
      break;
    case 0xB7: {
      // The address is sent high byte first: B7 00 01 23 45 reads from 0x00012345, wrapped by the
      // mask.
      u64 addr = (u32{g_cmd[1]} << 24 | u32{g_cmd[2]} << 16 | u32{g_cmd[3]} << 8 | g_cmd[4]) & g_rom_mask;
      // the secure area is not readable this way: its reads mirror 0x8000-0x81FF
      if (addr < 0x8000) addr = 0x8000 + (addr & 0x1FF);
      for (size_t j = 0; j < g_data.size(); ++j) {
        u64 at = addr + 4 * j;
        if (at + 4 <= g_rom.size()) std::memcpy(&g_data[j], g_rom.data() + at, 4);
      }
      nds_trace("card: read %08X, %u bytes", static_cast<u32>(addr), bytes);
      break;
    }
    default:
      nds_once("card cmd", g_cmd[0], "card: command %02X %02X%02X%02X%02X %02X%02X%02X not done (0xFF)",
               g_cmd[0], g_cmd[1], g_cmd[2], g_cmd[3], g_cmd[4], g_cmd[5], g_cmd[6], g_cmd[7]);
      break;
  }
  if (!g_data.empty()) {
    // Busy and data ready must be set before the DMA is told, since words may be taken from then
    // on. cart_data_word ends the transfer with the last word; a command without data ends at once
    // below.
    g_romctrl |= 0x80800000;
    dma_card(cpu);
  } else {
    transfer_done();
  }
}

void romctrl_high(int cpu, u32 value) {
  u32 hi = (value & 0xFFFF) << 16;
  // bit 23 (data ready) is the card's; bit 29 stays set once set
  g_romctrl = (g_romctrl & 0x2080FFFF) | (hi & 0xFF7F0000);
  // Bit 15 here is bit 31 of the full register. The command starts after the update above because
  // start_command takes the transfer size from g_romctrl, and the command bytes must already be in
  // place.
  if (value & 0x8000) start_command(cpu);
}

// ---- registers ----

void auxcnt_write(u16 value) {
  // Switching the SPI port off (bit 13) ends a transfer still held open by bit 6. Without the
  // hold, backup_byte has already ended it with its last byte.
  if (!(value & 0x2000) && (g_auxcnt & 0x2000) && (g_auxcnt & 0x40)) backup_end();
  g_auxcnt = value;
}

void write16(int cpu, u32 off, u32 value) {
  switch (off) {
    case 0x0:
      auxcnt_write(static_cast<u16>(value));
      break;
    case 0x2:
      if (g_auxcnt & 0x2000) backup_byte(static_cast<u8>(value), g_auxcnt & 0x40);
      break;
    case 0x4:
      g_romctrl = (g_romctrl & 0xFFFF0000) | (value & 0xFFFF);
      break;
    case 0x6:
      romctrl_high(cpu, value);
      break;
    case 0x8:
    case 0xA:
    case 0xC:
    case 0xE:
      // The low byte comes first, so a halfword of 0x00B7 at offset 8 puts 0xB7 in g_cmd[0], the
      // command itself.
      g_cmd[off - 8] = static_cast<u8>(value);
      g_cmd[off - 7] = static_cast<u8>(value >> 8);
      break;
    default:  // the encryption seeds are not used
      break;
  }
}

u16 read16(u32 off) {
  switch (off) {
    case 0x0:
      return g_auxcnt;
    case 0x2:
      return backup_out();
    case 0x4:
      return static_cast<u16>(g_romctrl);
    case 0x6:
      return static_cast<u16>(g_romctrl >> 16);
    case 0x8:
    case 0xA:
    case 0xC:
    case 0xE:
      return static_cast<u16>(g_cmd[off - 8] | g_cmd[off - 7] << 8);
    default:
      return 0;
  }
}

}  // namespace

// Card and backup state are cleared before anything can fail, and each failure path empties g_rom,
// so a failed open leaves no image from this or an earlier call.
bool cart_open(NdsConfig const& config) {
  reset_card();
  backup_close();
  g_rom.clear();
  // the dump itself is at fault: say which file did not open
  auto no_dump = [&] {
    g_rom.clear();
    std::fprintf(stderr, "cannot open %s\n", config.rom.c_str());
    return false;
  };
  std::string why;
  u64 size = 0;
  switch (read_file(config.rom, g_rom, why, kMaxDump, &size)) {
    case ReadResult::kMissing:
      std::fprintf(stderr, "cartridge: there is no file %s\n", config.rom.c_str());
      return no_dump();
    case ReadResult::kError:
      std::fprintf(stderr, "cartridge: cannot read %s (%s)\n", config.rom.c_str(), why.c_str());
      return no_dump();
    case ReadResult::kTooBig:
      std::fprintf(stderr, "cartridge: %s has %llu bytes, more than a cartridge holds (at most %llu)\n",
                   config.rom.c_str(), static_cast<unsigned long long>(size),
                   static_cast<unsigned long long>(kMaxDump));
      return no_dump();
    case ReadResult::kOk:
      break;
  }
  if (g_rom.size() < kMinDump) {
    if (g_rom.empty())
      std::fprintf(stderr, "cartridge: %s is empty\n", config.rom.c_str());
    else
      std::fprintf(stderr, "cartridge: %s has %llu bytes, too few for a cartridge dump (at least %llu)\n",
                   config.rom.c_str(), static_cast<unsigned long long>(g_rom.size()),
                   static_cast<unsigned long long>(kMinDump));
    return no_dump();
  }
  if (!program_inside(config.rom.c_str(), 9, 0x20) || !program_inside(config.rom.c_str(), 7, 0x30))
    return no_dump();
  // Rounded up to whole MiB. The second byte of the id holds that number less one, so a 64 MiB
  // dump gives 0x3FC2. This uses the dump's own size, before any file is replaced.
  u64 mib = (g_rom.size() + (1u << 20) - 1) >> 20;
  g_chip_id = static_cast<u32>(((mib - 1) << 8 | 0xC2) & 0xFFFF);
  if (!config.replace_files.empty() && !replace_files(config)) {
    g_rom.clear();
    return false;
  }
  // Worked out after the substitutions, so that it fits the image as it then is: 5 MiB rounds up
  // to 8 MiB and a mask of 0x7FFFFF.
  g_rom_mask = 1;
  while (g_rom_mask < g_rom.size()) g_rom_mask <<= 1;
  g_rom_mask -= 1;
  if (!backup_open(config)) {
    g_rom.clear();
    return false;
  }
  return true;
}

u8 const* cart_rom() { return g_rom.empty() ? nullptr : g_rom.data(); }
u64 cart_rom_size() { return g_rom.size(); }
u32 cart_chip_id() { return g_chip_id; }

bool cart_word_ready() { return g_pos < g_data.size(); }

// Reading has a side effect: the last word ends the transfer and may raise the interrupt. Reads
// after that return all ones and change nothing.
u32 cart_data_word(int cpu) {
  if (g_pos >= g_data.size()) return 0xFFFFFFFF;
  u32 w = g_data[g_pos++];
  if (g_pos == g_data.size()) transfer_done();
  return w;
}

void cart_write(int cpu, unsigned addr, unsigned value, int len) {
  u32 off = (addr - kCardBase) & 0x1F;
  if (len == 4) {
    // The low half goes first: in a word write to the card control register, the high half can
    // start the command, which must find the low half already stored.
    write16(cpu, off & ~1u, value & 0xFFFF);
    write16(cpu, (off & ~1u) + 2, value >> 16);
  } else if (len == 1) {
    // bytes: command bytes and the SPI data byte stand alone, the other
    // registers take the byte into their current halfword
    if (off >= 8 && off < 0x10)
      g_cmd[off - 8] = static_cast<u8>(value);
    else if (off == 2)
      write16(cpu, 2, value & 0xFF);
    else if (off != 3) {
      // Merges the byte into the halfword and writes that back, with all its effects: 0x80 written
      // to offset 7 sets bit 15 of the upper half and starts the command.
      u32 half = read16(off & ~1u);
      u32 shift = (off & 1) * 8;
      write16(cpu, off & ~1u, (half & ~(0xFFu << shift)) | (value & 0xFF) << shift);
    }
  } else {
    write16(cpu, off & ~1u, value & 0xFFFF);
  }
}

u16 cart_read(int cpu, unsigned addr, int len) { return read16(((addr - kCardBase) & 0x1F) & ~1u); }
