// Cartridge: the dump held in memory, the card command protocol, the backup
// memory on the auxiliary SPI bus and the save file that keeps it between
// runs. The save file is only ever replaced whole (temporary file, fsync,
// rename), so a crash or a full disk never leaves a half-written save.
#include "cart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "system.h"

void (*g_cart_before_rename)(char const* temp_path) = nullptr;

namespace {

std::vector<u8> g_rom;
u64 g_rom_mask;  // card addresses wrap at the power of two that holds the image
u32 g_chip_id;

std::vector<u8> g_save;
std::string g_save_path;
bool g_save_dirty;    // a backup byte was stored during this run
bool g_save_unsaved;  // stored since the save file was last written
bool g_idle_pending;  // the idle-time save after the last store is still due
u64 g_last_store;     // DS time of the last stored backup byte

// card transfer
u32 g_romctrl;
u8 g_cmd[8];
std::vector<u32> g_data;
size_t g_pos;
int g_owner = 9;
u16 g_auxcnt;

// backup SPI
bool g_bk_sel;
u8 g_bk_cmd;
u32 g_bk_n;
u32 g_bk_addr;
u8 g_bk_status;
u8 g_bk_out;

constexpr u32 kCardBase = 0x040001A0;
constexpr u64 kMinDump = 512;
constexpr u32 kMaxBackup = 16u << 20;  // what three address bytes reach

// ---- files ----

enum class ReadResult { kOk, kMissing, kError };

// Reads a regular file whole. kMissing only when nothing is at the path;
// anything there that cannot be read whole is an error (why says what).
ReadResult read_file(std::string const& path, std::vector<u8>& out, std::string& why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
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
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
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

std::string folder_of(std::string const& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Replaces path with data: a temporary file beside it, every write checked,
// flushed to disk, then renamed over the old file. On failure the temporary
// file is removed, the old file is untouched and errno says why.
bool write_atomically(std::string const& path, std::vector<u8> const& data) {
  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (ok && fsync(fd) != 0) ok = false;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && g_cart_before_rename) g_cart_before_rename(temp.c_str());
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = saved;
    return false;
  }
  // the rename itself reaches the disk with the folder
  int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// ---- image access (past the end reads as 0) ----

u32 rom8(u64 off) { return off < g_rom.size() ? g_rom[off] : 0; }
u32 rom16(u64 off) { return rom8(off) | rom8(off + 1) << 8; }
u32 rom32(u64 off) { return rom16(off) | rom16(off + 2) << 16; }
void put32(u64 off, u32 v) {
  for (int k = 0; k < 4; ++k) g_rom[off + k] = static_cast<u8>(v >> (8 * k));
}

// File id of a path by the file name table; false when it names no file.
bool walk(std::string const& name, u32* id) {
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
        ++file;
        p += len;
      }
    }
    if (!found || last) return false;
    begin = slash + 1;
  }
}

u64 fat_offset() { return g_rom.size() >= 0x4C ? rom32(0x48) : 0; }
u64 fat_files() { return g_rom.size() >= 0x50 ? rom32(0x4C) / 8 : 0; }

// Applies --replace-file. False (after printing why) when the image's file
// tables lie outside it: patching them would write out of bounds.
bool replace_files(NdsConfig const& config) {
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
    u32 id = 0;
    if (!walk(name, &id) || id >= files) nds_fatal("--replace-file: no %s on the cartridge", name.c_str());
    std::vector<u8> bytes;
    std::string why;
    if (read_file(path, bytes, why) != ReadResult::kOk)
      nds_fatal("--replace-file: cannot read %s", path.c_str());
    u64 start = (g_rom.size() + 511) & ~u64{511};
    if (start + bytes.size() > 0xFFFFFFFFull)
      nds_fatal("--replace-file: %s does not fit on the cartridge", path.c_str());
    g_rom.resize(start + bytes.size(), 0xFF);
    if (!bytes.empty()) std::memcpy(g_rom.data() + start, bytes.data(), bytes.size());
    put32(fat + 8ull * id, static_cast<u32>(start));
    put32(fat + 8ull * id + 4, static_cast<u32>(start + bytes.size()));
    nds_note("cartridge: file %d %s from %s (%ld bytes)", static_cast<int>(id), name.c_str(), path.c_str(),
             static_cast<long>(bytes.size()));
  }
  u64 target = size0;
  while (target < g_rom.size()) target *= 2;
  g_rom.resize(target, 0xFF);
  return true;
}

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

std::string save_path_for(NdsConfig const& config) {
  if (!config.save.empty()) return config.save;
  std::string name = config.rom;
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  return config.out + "/" + name + ".sav";
}

// The backup memory from the save file: padded to the chip's size when the
// file is shorter (the address width follows the size). False when a file
// is there but cannot be read whole: blank memory would later overwrite it.
bool load_save(NdsConfig const& config) {
  if (config.save_size > kMaxBackup) {
    std::fprintf(stderr, "backup memory: --save-size %u is more than a backup chip holds (at most %u)\n",
                 config.save_size, kMaxBackup);
    return false;
  }
  g_save.assign(config.save_size, 0xFF);
  std::vector<u8> file;
  std::string why;
  switch (read_file(g_save_path, file, why)) {
    case ReadResult::kMissing:
      return true;
    case ReadResult::kError:
      std::fprintf(stderr, "backup memory: cannot read the save file %s (%s); it is left as it is\n",
                   g_save_path.c_str(), why.c_str());
      return false;
    case ReadResult::kOk:
      break;
  }
  if (file.empty()) return true;
  if (file.size() > kMaxBackup) {
    std::fprintf(stderr,
                 "backup memory: %s has %llu bytes, more than a backup chip holds (at most %u): not a save "
                 "file; it is left as it is\n",
                 g_save_path.c_str(), static_cast<unsigned long long>(file.size()), kMaxBackup);
    return false;
  }
  if (file.size() < g_save.size())
    nds_note("backup memory: the save %s has %llu bytes, padded to the chip's %u", g_save_path.c_str(),
             static_cast<unsigned long long>(file.size()), config.save_size);
  else
    g_save.resize(file.size());
  std::memcpy(g_save.data(), file.data(), file.size());
  return true;
}

void reset_card() {
  g_romctrl = 0;
  std::memset(g_cmd, 0, sizeof g_cmd);
  g_data.clear();
  g_pos = 0;
  g_owner = 9;
  g_auxcnt = 0;
  g_bk_sel = false;
  g_bk_cmd = 0;
  g_bk_n = 0;
  g_bk_addr = 0;
  g_bk_status = 0;
  g_bk_out = 0;
  g_save_dirty = g_save_unsaved = g_idle_pending = false;
  g_last_store = 0;
}

// ---- card commands ----

void transfer_done() {
  g_romctrl &= 0x7F7FFFFF;
  if (g_auxcnt & 0x4000) nds_irq_raise(g_owner, 19);
}

void start_command(int cpu) {
  u32 s = (g_romctrl >> 24) & 7;
  u32 bytes = s == 0 ? 0 : s == 7 ? 4 : 256u << s;
  g_owner = cpu;
  g_data.assign(bytes / 4, 0xFFFFFFFF);
  g_pos = 0;
  switch (g_cmd[0]) {
    case 0xB8:
      for (u32& w : g_data) w = g_chip_id;
      break;
    case 0xB7: {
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
  if (value & 0x8000) start_command(cpu);
}

// ---- backup memory ----

u32 backup_width() {
  u64 size = g_save.size();
  return size <= 512 ? 1 : size < (256u << 10) ? 2 : 3;
}

void backup_end() {
  u8 code = g_bk_cmd;
  if (g_save.size() <= 512) code &= ~0x08;
  if (code == 0x02 || code == 0x0A) g_bk_status &= 0x7D;
  g_bk_sel = false;
}

void backup_byte(u8 b) {
  u32 n = 0;
  if (!g_bk_sel) {
    g_bk_sel = true;
    g_bk_cmd = b;
    g_bk_addr = 0;
  } else {
    n = g_bk_n + 1;
  }
  g_bk_n = n;
  bool small = g_save.size() <= 512;
  u32 width = backup_width();
  u8 code = small ? g_bk_cmd & ~0x08 : g_bk_cmd;
  u8 out = 0xFF;
  switch (code) {
    case 0x06:
      g_bk_status |= 0x02;
      break;
    case 0x04:
      g_bk_status &= 0x7D;
      break;
    case 0x05:
      if (n > 0) out = g_bk_status;
      break;
    case 0x01:
      if (n == 1) g_bk_status = (b & 0x0C) | (g_bk_status & 0x03);
      break;
    case 0x03:
    case 0x02:
    case 0x0A:
      if (n == 0) {
        // the 512-byte chip carries address bit 8 in the command byte
        if (small) g_bk_addr = (g_bk_cmd >> 3) & 1;
      } else if (n <= width) {
        g_bk_addr = g_bk_addr << 8 | b;
      } else {
        // an empty backup memory (no save file, --save-size 0) reads 0xFF
        // and drops every write
        if (!g_save.empty()) {
          size_t at = g_bk_addr < g_save.size() ? g_bk_addr : g_bk_addr % g_save.size();
          if (code == 0x03) {
            out = g_save[at];
          } else if (g_bk_status & 0x02) {
            g_save[at] = b;
            g_save_dirty = g_save_unsaved = g_idle_pending = true;
            g_last_store = nds_now();
          }
        }
        ++g_bk_addr;
      }
      break;
    case 0x9F:
      break;
    default:
      nds_once("backup cmd", code, "backup: command %02X not done", code);
      break;
  }
  g_bk_out = out;
  bool hold = g_auxcnt & 0x40;
  nds_trace("backup: %02X -> %02X%s", b, out, hold ? "" : " (end)");
  if (!hold) backup_end();
}

void auxcnt_write(u16 value) {
  if (!(value & 0x2000) && (g_auxcnt & 0x2000) && (g_auxcnt & 0x40)) backup_end();
  g_auxcnt = value;
}

void write16(int cpu, u32 off, u32 value) {
  switch (off) {
    case 0x0:
      auxcnt_write(static_cast<u16>(value));
      break;
    case 0x2:
      if (g_auxcnt & 0x2000) backup_byte(static_cast<u8>(value));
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
      return g_bk_out;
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

bool cart_open(NdsConfig const& config) {
  reset_card();
  g_save.clear();
  g_save_path.clear();
  g_rom.clear();
  std::string why;
  switch (read_file(config.rom, g_rom, why)) {
    case ReadResult::kMissing:
      std::fprintf(stderr, "cartridge: there is no file %s\n", config.rom.c_str());
      return false;
    case ReadResult::kError:
      std::fprintf(stderr, "cartridge: cannot read %s (%s)\n", config.rom.c_str(), why.c_str());
      g_rom.clear();
      return false;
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
    g_rom.clear();
    return false;
  }
  if (!program_inside(config.rom.c_str(), 9, 0x20) || !program_inside(config.rom.c_str(), 7, 0x30)) {
    g_rom.clear();
    return false;
  }
  u64 mib = (g_rom.size() + (1u << 20) - 1) >> 20;
  g_chip_id = static_cast<u32>(((mib - 1) << 8 | 0xC2) & 0xFFFF);
  if (!config.replace_files.empty() && !replace_files(config)) {
    g_rom.clear();
    return false;
  }
  g_rom_mask = 1;
  while (g_rom_mask < g_rom.size()) g_rom_mask <<= 1;
  g_rom_mask -= 1;
  g_save_path = save_path_for(config);
  if (!load_save(config)) {
    g_save.clear();
    g_save_path.clear();
    g_rom.clear();
    return false;
  }
  return true;
}

void cart_save() {
  if (!g_save_unsaved || g_save_path.empty()) return;
  if (!write_atomically(g_save_path, g_save)) {
    nds_note("backup memory: cannot write %s (%s)", g_save_path.c_str(), std::strerror(errno));
    return;
  }
  g_save_unsaved = g_idle_pending = false;
  nds_note("backup memory written to %s", g_save_path.c_str());
}

void cart_vblank() {
  if (!g_idle_pending) return;
  u64 now = nds_now();
  if (now < g_last_store || now - g_last_store < kDsHz) return;
  // one attempt per burst of stores: a failing disk is not retried every frame
  g_idle_pending = false;
  cart_save();
}

u8 const* cart_rom() { return g_rom.empty() ? nullptr : g_rom.data(); }
u64 cart_rom_size() { return g_rom.size(); }
u32 cart_chip_id() { return g_chip_id; }
std::vector<u8> const& cart_backup() { return g_save; }
std::string const& cart_save_path() { return g_save_path; }

bool cart_word_ready() { return g_pos < g_data.size(); }

u32 cart_data_word(int cpu) {
  if (g_pos >= g_data.size()) return 0xFFFFFFFF;
  u32 w = g_data[g_pos++];
  if (g_pos == g_data.size()) transfer_done();
  return w;
}

void cart_write(int cpu, unsigned addr, unsigned value, int len) {
  u32 off = (addr - kCardBase) & 0x1F;
  if (len == 4) {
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
      u32 half = read16(off & ~1u);
      u32 shift = (off & 1) * 8;
      write16(cpu, off & ~1u, (half & ~(0xFFu << shift)) | (value & 0xFF) << shift);
    }
  } else {
    write16(cpu, off & ~1u, value & 0xFFFF);
  }
}

u16 cart_read(int cpu, unsigned addr, int len) { return read16(((addr - kCardBase) & 0x1F) & ~1u); }

bool cart_find_file(std::string const& name, u32* id, u32* start, u32* end) {
  u32 file = 0;
  if (!walk(name, &file) || file >= fat_files()) return false;
  u64 at = fat_offset() + 8ull * file;
  if (at + 8 > g_rom.size()) return false;
  *id = file;
  *start = rom32(at);
  *end = rom32(at + 4);
  return true;
}
