// I/O register dispatch: what an access outside plain RAM means, by CPU and
// address. Keeps the state no other device owns: the register file, the
// keys, the interrupt registers, POSTFLG/HALTCNT, VRAMCNT/WRAMCNT, the
// wireless RAM, palette RAM and OAM.
#include "mmio.h"

#include <cstring>

#include "cart.h"
#include "rtc.h"
#include "sound.h"
#include "spi.h"
#include "system.h"
#include "video/gpu2d.h"
#include "video/gx.h"
#include "video/video.h"

// Routes each guest access that is not plain RAM to the device or memory behind it. nds_mmio_read
// and nds_mmio_write pick the region from the top address byte; I/O accesses go on to io_read and
// io_write, which serve the ports that need their full width and break the rest into halfwords for
// r16 and w16. Those two call the device that owns a register or fall back to g_io. Devices reach
// g_io through the io_reg and io_set functions, which skip that dispatch and so have no side
// effects.
u8 g_palette[0x800];
u8 g_oam[0x800];

namespace {

u16 g_io[0x2000];  // the ARM9's 4096 halfwords, then the ARM7's
u8 g_wifi[0x10000];
u16 g_keys = 0x03FF;
u16 g_extkeys = 0x007F;

constexpr unsigned kIo = 0x04000000;
// Ranges are tested as addr - lo < len in unsigned arithmetic; an address below lo wraps to a huge
// value and fails. This range overlaps the sound registers, so the CPU has to be checked before
// either is used.
constexpr unsigned kGxLo = 0x04000320, kGxLen = 0x384;        // geometry registers up to 0x040006A3
constexpr unsigned kSoundLo = 0x04000400, kSoundLen = 0x120;  // ARM7 sound registers
constexpr unsigned kCardLo = 0x040001A0, kCardLen = 0x20;

// Drops bit 0 and wraps at 8 KiB, so the index stays inside the CPU's half: 0x04000300 on the ARM7
// gives (0x2000 + 0x300) >> 1 = 0x1180.
u16& io_at(int cpu, unsigned addr) { return g_io[((cpu == 9 ? 0u : 0x2000u) + (addr & 0x1FFEu)) >> 1]; }

// Little-endian host: the low len bytes of a u32 are its first len bytes.
u32 load(u8 const* p, int len) {
  u32 v = 0;
  std::memcpy(&v, p, static_cast<size_t>(len));
  return v;
}
void store(u8* p, u32 v, int len) { std::memcpy(p, &v, static_cast<size_t>(len)); }
// Length 4 is handled apart because shifting a 32-bit value by 32 is undefined.
u32 ones(int len) { return len == 4 ? 0xFFFFFFFFu : (1u << (8 * len)) - 1; }
// Offset of an aligned access inside a 2 KiB memory.
unsigned small_offset(unsigned addr, int len) { return addr & 0x7FFu & ~static_cast<unsigned>(len - 1); }

// One halfword register with its device side.
u16 r16(int cpu, unsigned addr) {
  // Bytes are picked out by the callers, so an odd address means the halfword that holds it.
  addr &= ~1u;
  ArmContext const& c = nds_cpu(cpu);
  switch (addr) {
    case 0x04000100:
    case 0x04000104:
    case 0x04000108:
    case 0x0400010C:
      return timer_read(cpu, static_cast<int>((addr - 0x04000100u) >> 2));
    case 0x04000130:
      return g_keys;
    case 0x04000004:
      return video_dispstat(cpu);
    case 0x04000006:
      return video_vcount();
    case 0x04000208:
      // IME, IE and IF are read from the CPU context, which is their live copy; IF is not kept in
      // g_io at all.
      return static_cast<u16>(c.ime);
    case 0x04000210:
      return static_cast<u16>(c.ie);
    case 0x04000212:
      return static_cast<u16>(c.ie >> 16);
    case 0x04000214:
      return static_cast<u16>(c.iflags);
    case 0x04000216:
      return static_cast<u16>(c.iflags >> 16);
    case 0x04000180:
    case 0x04000184:
      return static_cast<u16>(ipc_read(cpu, addr, 2));
    default:
      break;
  }
  if (addr - kCardLo < kCardLen) return cart_read(cpu, addr, 2);
  if (cpu == 9) {
    if (addr - kGxLo < kGxLen) {
      // Geometry reads are made as whole words and then halved: 0x04000602 reads the word at
      // 0x04000600 and returns its upper half.
      u32 w = gx_read(addr & 0x040007FCu, 4);
      return static_cast<u16>((addr & 2) ? w >> 16 : w);
    }
    return io_at(cpu, addr);
  }
  switch (addr) {
    case 0x04000136:
      return g_extkeys;
    case 0x04000138:
      return rtc_read();
    case 0x040001C0:
    case 0x040001C2:
      return spi_read(addr, 2);
    default:
      break;
  }
  if (addr - kSoundLo < kSoundLen) return static_cast<u16>(sound_read(addr, 2));
  return io_at(cpu, addr);
}

void w16_arm7(unsigned addr, u16 value, u16 mask, u16 merged) {
  switch (addr) {
    case 0x04000138:
      rtc_write(merged);
      return;
    case 0x040001C0:
    case 0x040001C2:
      spi_write(addr, merged, 2);
      return;
    case 0x04000300:
      io_at(7, addr) = merged;
      // HALTCNT 0x80 (halt) and 0xC0 (sleep) both wait for an interrupt
      if (value & mask & 0x8000) nds_halt(nds_cpu(7));
      return;
    default:
      break;
  }
  if (addr - kSoundLo < kSoundLen) {
    sound_write(addr, merged, 2);
    return;
  }
  io_at(7, addr) = merged;
}

void w16_arm9(unsigned addr, u16 mask, u16 merged) {
  if (addr - 0x04000240u < 0x0Au) {
    // VRAMCNT_A..I by byte; the byte at 0x04000247 is WRAMCNT
    static constexpr int kLowBank[5] = {0, 2, 4, 6, 7};
    // Halfword k holds one bank in each byte: a write to 0x04000248 has k = 4, with bank 7 (H) low
    // and bank 8 (I) high. The -1 marks WRAMCNT. The mask keeps a byte write from setting the
    // neighbouring bank again.
    static constexpr int kHighBank[5] = {1, 3, 5, -1, 8};
    io_at(9, addr) = merged;
    unsigned k = (addr - 0x04000240u) >> 1;
    if (mask & 0x00FF) vram_cnt_write(kLowBank[k], static_cast<u8>(merged));
    if (mask & 0xFF00) {
      u8 high = static_cast<u8>(merged >> 8);
      if (kHighBank[k] >= 0)
        vram_cnt_write(kHighBank[k], high);
      else if ((high & 3) != 3)
        nds_fatal("WRAMCNT = %u: the runtime keeps the shared WRAM with the ARM7", high & 3u);
    }
    return;
  }
  if (addr - kGxLo < kGxLen) {
    gx_write(addr, merged, 2);
    return;
  }
  io_at(9, addr) = merged;
  u32 offset = addr - kIo;
  // Clearing bit 12 folds the second 2D engine's registers at 0x1000 onto the first's, so one test
  // covers both. The register is stored before the call.
  if ((offset & ~0x1000u) < 0x70u) gpu2d_written(offset);
}

// Writes the bits of mask in one halfword register. A byte write merges
// with what the register reads (side effects included).
void w16(int cpu, unsigned addr, u16 value, u16 mask) {
  addr &= ~1u;
  // A full write needs no old value, and skipping the read spares it the side effects that a
  // device read can have.
  u16 old = mask == 0xFFFF ? 0 : r16(cpu, addr);
  u16 merged = static_cast<u16>((old & ~mask) | (value & mask));
  ArmContext& c = nds_cpu(cpu);
  switch (addr) {
    case 0x04000004:
      video_dispstat_write(cpu, merged);
      return;
    case 0x04000006:
    case 0x04000130:
      return;
    case 0x04000208:
      c.ime = merged & 1u;
      io_at(cpu, addr) = merged;
      // Needed after each change to IME, IE or IF, so that interrupts already pending are weighed
      // against the new state.
      nds_irq_update(cpu);
      return;
    case 0x04000210:
    case 0x04000212: {
      unsigned s = (addr & 2) ? 16 : 0;
      c.ie = (c.ie & ~(0xFFFFu << s)) | (static_cast<u32>(merged) << s);
      io_at(cpu, addr) = merged;
      nds_irq_update(cpu);
      return;
    }
    case 0x04000214:
    // With IF = 0x0101, a byte write of 1 to the low half clears bit 0 and leaves 0x0100; using
    // merged would clear bit 8 too.
    case 0x04000216:
      // write one to clear: only the bits written as one, never the merged ones
      c.iflags &= ~(static_cast<u32>(value & mask) << ((addr & 2) ? 16 : 0));
      nds_irq_update(cpu);
      return;
    case 0x04000180:
    case 0x04000184:
      ipc_write(cpu, addr, merged, 2);
      return;
    default:
      break;
  }
  if (addr - 0x040000B0u < 0x30u) {
    io_at(cpu, addr) = merged;
    unsigned off = addr - 0x040000B0u;
    // Channels are 12 bytes apart and offset 10 is the upper control halfword, so 0x040000DE gives
    // 46 and channel 3. The addresses and count must be in g_io by then.
    if (off % 12 == 10) dma_write(cpu, static_cast<int>(off / 12));
    return;
  }
  if (addr - 0x04000100u < 0x10u) {
    timer_write(cpu, static_cast<int>((addr - 0x04000100u) >> 2), static_cast<int>((addr >> 1) & 1), merged);
    return;
  }
  if (addr - kCardLo < kCardLen) {
    cart_write(cpu, addr, merged, 2);
    return;
  }
  if (cpu == 7)
    w16_arm7(addr, value, mask, merged);
  else
    w16_arm9(addr, mask, merged);
}

u32 io_read(int cpu, unsigned addr, int len) {
  // These two data ports lie beyond the 8 KiB register window, so they must come before the range
  // check below.
  if (addr == 0x04100010u) return cart_data_word(cpu);
  if (addr == 0x04100000u) return ipc_read(cpu, addr, 4);
  if (cpu == 7 && addr - 0x04800000u < 0x00800000u)
    return load(g_wifi + ((addr & ~static_cast<unsigned>(len - 1)) & 0xFFFFu), len);
  if (addr - kIo >= 0x2000u) {
    nds_once("io read", addr, "ARM%d: %d-byte read of %08X, outside the I/O registers", cpu, len, addr);
    return 0;
  }
  if (cpu == 9 && len == 4 && addr - kGxLo < kGxLen) return gx_read(addr, 4);
  if (len == 4) return r16(cpu, addr) | static_cast<u32>(r16(cpu, addr + 2)) << 16;
  u16 h = r16(cpu, addr & ~1u);
  if (len == 2) return h;
  return (addr & 1) ? h >> 8 : h & 0xFFu;
}

void io_write(int cpu, unsigned addr, unsigned value, int len) {
  if (cpu == 7 && addr - 0x04800000u < 0x00800000u) {
    store(g_wifi + ((addr & ~static_cast<unsigned>(len - 1)) & 0xFFFFu), value, len);
    return;
  }
  if (addr - kIo >= 0x2000u) {
    nds_once("io write", addr, "ARM%d: %d-byte write of %08X to %08X, outside the I/O registers", cpu, len,
             value, addr);
    return;
  }
  if (addr == 0x04000188u) {
    ipc_write(cpu, addr, value, len);
    return;
  }
  // These cartridge registers get a 32-bit write as one word; narrower writes go through w16.
  if (len == 4 && addr - 0x040001A4u < 0x0Cu) {
    cart_write(cpu, addr, value, 4);
    return;
  }
  // 0x04000400 to 0x040005FF goes to the geometry engine at its own width, without the split or
  // the merging read in w16.
  if (cpu == 9 && (addr & 0x04001E00u) == 0x04000400u) {
    gx_write(addr, value, len);
    return;
  }
  if (cpu == 9 && (addr & 0x04001FC0u) == 0x04000280u) {
    // the maths unit recomputes from whole words of the register file
    unsigned word = kIo | (addr & 0x2BCu);
    u32 w = value;
    if (len != 4) {
      unsigned s = 8 * (addr & 3u);
      u32 m = ones(len) << s;
      // A byte 0x7F written to 0x04000293 has s = 24, so it replaces the top byte of the word at
      // 0x04000290 and keeps the other three.
      w = (io_reg(9, word) & ~m) | ((value << s) & m);
    }
    io_set(9, word, w);
    // Runs on each write, so results taken between two operand writes are replaced by the next
    // one. A write to a result register is overwritten here too.
    math_write(word);
    return;
  }
  if (len == 4) {
    // The low half goes first: for DMA the count is then stored before the upper half triggers
    // dma_write.
    w16(cpu, addr, static_cast<u16>(value), 0xFFFF);
    w16(cpu, addr + 2, static_cast<u16>(value >> 16), 0xFFFF);
  } else if (len == 2) {
    w16(cpu, addr, static_cast<u16>(value), 0xFFFF);
  } else {
    unsigned s = (addr & 1) ? 8 : 0;
    w16(cpu, addr & ~1u, static_cast<u16>((value & 0xFFu) << s), static_cast<u16>(0xFFu << s));
  }
}

u32 vram_read(int cpu, unsigned addr, int len) {
  u32 v = 0;
  // Several banks can be mapped at one address; their data is ORed together, and with none mapped
  // the result is 0. k counts up until vram_page returns null.
  for (int k = 0; u8* p = vram_page(cpu, addr, k); ++k) v |= load(p, len);
  return v;
}

void vram_write(int cpu, unsigned addr, unsigned value, int len) {
  int k = 0;
  for (; u8* p = vram_page(cpu, addr, k); ++k) store(p, value, len);
  // Keyed by 16 KiB block, so clearing an unmapped area does not log each address.
  if (k == 0) nds_once("vram", addr >> 14, "ARM%d: write to unmapped VRAM %08X", cpu, addr);
}

void unmapped_read(int cpu, unsigned addr, int len) {
  nds_once("unmapped read", addr, "ARM%d: %d-byte read of %08X (unmapped)", cpu, len, addr);
}

// Above the memory regions: the ARM9 BIOS with the cartridge logo window,
// the ARM7 BIOS at 0.
u32 bios_read(int cpu, unsigned addr, int len) {
  if (cpu == 9) {
    constexpr unsigned kLogo = 0xFFFF0020u, kLogoLen = 0x9C;  // header bytes 0xC0 to 0x15B
    // The access must fit wholly in the window; one that runs past its end is treated as a BIOS
    // read. The last byte used is 0xC0 + 0x9B = 0x15B, hence the size test on the ROM.
    if (addr >= kLogo && addr - kLogo + static_cast<unsigned>(len) <= kLogoLen) {
      u8 const* rom = cart_rom();
      if (!rom || cart_rom_size() < 0x15C) return 0;
      return load(rom + 0xC0 + (addr - kLogo), len);
    }
    if (addr >= 0xFFFF0000u) {
      nds_once("bios", addr, "ARM9: read of the BIOS at %08X", addr);
      return 0;
    }
  } else if (addr < 0x4000u) {
    nds_once("bios", addr, "ARM7: read of the BIOS at %08X", addr);
    return 0;
  }
  unmapped_read(cpu, addr, len);
  return 0;
}

}  // namespace

// Cases that break out, such as palette or OAM from the ARM7, are logged as unmapped and read as
// 0.
u32 nds_mmio_read(int cpu, unsigned addr, int len) {
  switch (addr >> 24) {
    case 0x03:
      if (cpu == 9) return 0;  // the shared WRAM stays with the ARM7
      break;
    case 0x04:
      return io_read(cpu, addr, len);
    case 0x05:
      // The 2 KiB repeat through the region and the access is aligned down: a halfword read at
      // 0x05000803 uses offset 2.
      if (cpu == 9) return load(g_palette + small_offset(addr, len), len);
      break;
    case 0x06:
      return vram_read(cpu, addr, len);
    case 0x07:
      if (cpu == 9) return load(g_oam + small_offset(addr, len), len);
      break;
    case 0x08:
    case 0x09:
    case 0x0A:
      return ones(len);  // no GBA slot cartridge: open bus
    default:
      return bios_read(cpu, addr, len);
  }
  unmapped_read(cpu, addr, len);
  return 0;
}

void nds_mmio_write(int cpu, unsigned addr, unsigned value, int len) {
  switch (addr >> 24) {
    case 0x04:
      io_write(cpu, addr, value, len);
      return;
    case 0x05:
      if (cpu != 9) break;
      if (len != 1) store(g_palette + small_offset(addr, len), value, len);  // byte writes are dropped
      return;
    case 0x06:
      vram_write(cpu, addr, value, len);
      return;
    case 0x07:
      if (cpu != 9) break;
      if (len != 1) store(g_oam + small_offset(addr, len), value, len);
      return;
    case 0x08:
    case 0x09:
    case 0x0A:
      return;
    default:
      break;
  }
  nds_once("unmapped write", addr, "ARM%d: %d-byte write of %08X to %08X (unmapped)", cpu, len, value, addr);
}

// The entry that calls nds_mem_touched before the access; nds_mmio_read does the same read without
// it.
u32 nds_io_read(int cpu, u32 address, int size) {
  nds_mem_touched();
  return nds_mmio_read(cpu, address, size);
}
void nds_io_write(int cpu, u32 address, u32 value, int size) {
  nds_mem_touched();
  nds_mmio_write(cpu, address, value, size);
}

u16 io_reg16(int cpu, unsigned addr) { return io_at(cpu, addr); }
// Points into the static g_io, so it stays valid and shows later writes to the register.
u16 const* io_reg16_at(int cpu, unsigned addr) { return &io_at(cpu, addr); }
void io_set16(int cpu, unsigned addr, u16 value) { io_at(cpu, addr) = value; }
u32 io_reg(int cpu, unsigned addr) { return io_at(cpu, addr) | static_cast<u32>(io_at(cpu, addr + 2)) << 16; }
void io_set(int cpu, unsigned addr, u32 value) {
  io_at(cpu, addr) = static_cast<u16>(value);
  io_at(cpu, addr + 2) = static_cast<u16>(value >> 16);
}

void mmio_set_keys(u16 keys, u16 extkeys) {
  g_keys = keys;
  g_extkeys = extkeys;
}

// The defaults are stored directly, so no device is told of them and the WRAMCNT check does not
// run. Palette, OAM and the key state are left as they are, as are the interrupt registers in the
// CPU contexts.
void mmio_reset() {
  std::memset(g_io, 0, sizeof g_io);
  std::memset(g_wifi, 0, sizeof g_wifi);
  io_set16(9, 0x04000304, 0x820F);  // POWCNT1
  io_set16(9, 0x04000300, 0x0001);  // POSTFLG
  io_set16(9, 0x04000246, 0x0300);  // WRAMCNT = 3: all shared WRAM to the ARM7
  io_set16(7, 0x04000300, 0x0001);  // POSTFLG
  io_set16(7, 0x04000304, 0x0001);  // POWCNT2: sound amplifier on
  io_set16(7, 0x04000240, 0x0300);  // WRAMSTAT = 3
  io_set16(7, 0x04000504, 0x0200);  // SOUNDBIAS mirror
  io_set16(7, 0x04000206, 0x0030);  // WIFIWAITCNT
}
