// The high-level BIOS. There is no BIOS image of either CPU: the direct boot,
// the IRQ vector and the SWI functions the games call are done here in host
// code, on guest memory through each CPU's memory map.
#include "bios.h"

#include <cmath>
#include <cstdio>

#include "cart.h"
#include "cpu/mem.h"
#include "sound.h"
#include "spi.h"

namespace {

// ---- guest memory on behalf of a CPU ----

u32 ld8(int cpu, u32 a) { return cpu == 9 ? nds9::ld8(a) : nds7::ld8(a); }
// An odd address reads the halfword that contains it: 0x02000003 reads from 0x02000002.
u32 ld16(int cpu, u32 a) {
  a &= ~1u;
  return cpu == 9 ? nds9::ldrh(a) : nds7::ldrh(a);
}
u32 ld32(int cpu, u32 a) {
  a &= ~3u;
  return cpu == 9 ? nds9::ld32(a) : nds7::ld32(a);
}
void st8(int cpu, u32 a, u32 v) { cpu == 9 ? nds9::st8(a, v) : nds7::st8(a, v); }
void st16(int cpu, u32 a, u32 v) {
  a &= ~1u;
  cpu == 9 ? nds9::st16(a, v) : nds7::st16(a, v);
}
void st32(int cpu, u32 a, u32 v) {
  a &= ~3u;
  cpu == 9 ? nds9::st32(a, v) : nds7::st32(a, v);
}

int cpu_of(ArmContext const& ctx) { return ctx.cpu == 9 ? 9 : 7; }

// ---- direct boot ----

constexpr u32 kHeaderCopy = 0x027FFE00;
constexpr u32 kHeaderBytes = 0x170;
constexpr u32 kUserSettingsCopy = 0x027FFC80;
constexpr u32 kUserSettingsBytes = 0x70;

// The boot stack pointers of one CPU. load_program puts sys in the live r13 and the other two in
// the banked r13 of modes 0x12 and 0x13.
struct BootStacks {
  u32 sys, irq, svc;
};
constexpr BootStacks kStacks9{0x03002F7C, 0x03003F80, 0x03003FC0};
constexpr BootStacks kStacks7{0x0380FD80, 0x0380FF80, 0x0380FFC0};

// Little-endian field of the image; bytes past its end read as 0.
u32 image_bytes(u8 const* image, u64 size, u64 off, int len) {
  u32 v = 0;
  for (int k = 0; k < len; ++k)
    if (off + k < size) v |= static_cast<u32>(image[off + k]) << (8 * k);
  return v;
}

// Loads one program from the header fields at hdr (offset, entry, load
// address, size) and sets its CPU's boot registers.
bool load_program(int cpu, u8 const* image, u64 size, u32 hdr, BootStacks const& stacks) {
  // Offset and length are held in 64 bits so that their sum cannot wrap: 0xFFFFFFF0 + 0x20 gives
  // 0x100000010 and fails the check below, where a 32-bit sum of 0x10 would pass.
  u64 off = image_bytes(image, size, hdr, 4);
  u32 entry = image_bytes(image, size, hdr + 4, 4);
  u32 load = image_bytes(image, size, hdr + 8, 4);
  u64 len = image_bytes(image, size, hdr + 12, 4);
  if (off + len > size) {
    std::fprintf(stderr, "the ARM%d program lies past the cartridge's end\n", cpu);
    return false;
  }
  // Stored through the CPU's own memory map byte by byte, so the load address needs no alignment.
  for (u64 k = 0; k < len; ++k) st8(cpu, load + static_cast<u32>(k), image[off + k]);

  ArmContext& ctx = nds_cpu(cpu);
  // System mode with IRQ and FIQ masked; the program has to unmask them itself once its handler is
  // in place.
  ctx.mode = 0x1F;
  ctx.i = 1;
  ctx.f = 1;
  ctx.r[12] = entry;
  ctx.r[14] = entry;
  ctx.r[13] = stacks.sys;
  ctx.banked[arm_mode_group(0x12)][0] = stacks.irq;
  ctx.banked[arm_mode_group(0x13)][0] = stacks.svc;
  return true;
}

// ---- interrupt entry ----

u32 irq_base(int cpu) { return cpu == 9 ? g_dtcm_base + 0x4000 : 0x04000000u; }
// The word in which the guest's interrupt handler records what it has served; intr_wait polls it.
// On the ARM9 it follows the DTCM, so it is worked out at each use.
u32 irq_check_word(int cpu) { return cpu == 9 ? g_dtcm_base + 0x3FF8 : 0x0380FFF8u; }
u32 irq_bios_return(int cpu) { return cpu == 9 ? 0xFFFF0290u : 0x00000290u; }

// The registers of the interrupt frame, lowest address first. Six words make the 24 bytes that
// bios_irq takes from the stack, and saving and restoring both walk this list.
constexpr int kIrqSaved[6] = {0, 1, 2, 3, 12, 14};

// ---- SWI functions ----

void intr_wait(ArmContext& ctx, bool discard, unsigned mask) {
  int cpu = cpu_of(ctx);
  // The wait ends only when a wanted bit appears in the check word, which the guest's handler
  // sets, so interrupts must be on before the CPU halts.
  ctx.ime = 1;
  nds_irq_update(cpu);
  // With discard, bits recorded before the call are dropped and only a later interrupt ends the
  // wait; without it, an old bit returns at once.
  if (discard) st32(cpu, irq_check_word(cpu), ld32(cpu, irq_check_word(cpu)) & ~mask);
  for (;;) {
    u32 a = irq_check_word(cpu);  // the DTCM may move while halted
    u32 w = ld32(cpu, a);
    if (w & mask) {
      // Takes only the wanted bits and leaves the rest for a later wait: a word of 5 with mask 1
      // becomes 4.
      st32(cpu, a, w & ~(w & mask));
      return;
    }
    nds_halt(ctx);
  }
}

void cpu_set(ArmContext& ctx, bool fast) {
  int cpu = cpu_of(ctx);
  u32 ctl = ctx.r[2];
  u32 count = ctl & 0x1FFFFF;
  // The fast form moves blocks of eight words, so a count of 9 becomes 16.
  if (fast) count = (count + 7) & ~7u;
  bool words = fast || (ctl & (1u << 26));
  bool fill = ctl & (1u << 24);
  u32 unit = words ? 4 : 2;
  u32 src = ctx.r[0] & ~(unit - 1);
  u32 dst = ctx.r[1] & ~(unit - 1);
  u32 v = 0;
  // A fill reads its source once, before the first store, so the value stays the same even if the
  // destination covers the source. A zero count reads nothing.
  if (fill && count) v = words ? ld32(cpu, src) : ld16(cpu, src);
  for (u32 k = 0; k < count; ++k, dst += unit) {
    if (!fill) {
      v = words ? ld32(cpu, src) : ld16(cpu, src);
      src += unit;
    }
    words ? st32(cpu, dst, v) : st16(cpu, dst, v);
  }
  nds_spend(ctx, 8ull * count);
}

// Decompressor output: bytes stored one by one, or paired into halfwords
// (the VRAM forms, which cannot take byte stores).
struct Output {
  int cpu;
  bool halfwords;
  u32 base;  // address of output byte 0
  u32 size;
  u32 n = 0;  // bytes produced
  u32 held = 0;

  Output(int cpu_, bool halfwords_, u32 dst, u32 size_)
      : cpu(cpu_), halfwords(halfwords_), base(halfwords_ ? dst & ~1u : dst), size(size_) {}

  bool done() const { return n >= size; }
  void put(u32 b) {
    if (!halfwords) {
      st8(cpu, base + n, b);
    } else if (n & 1) {
      // The second byte of a pair goes in the upper half: 0x34 then 0x12 stores 0x1234 at the even
      // address n - 1.
      st16(cpu, base + n - 1, held | (b << 8));
    } else {
      held = b;
    }
    ++n;
  }
  // Output byte n - back (back >= 1), already produced.
  u32 get(u32 back) const {
    // The first byte of an open pair is not in guest memory yet. With n = 5, byte 4 comes from
    // held, while byte 3 and those before it were stored as whole pairs.
    if (halfwords && (n & 1) && back == 1) return held;
    return ld8(cpu, base + n - back);
  }
};

// The low byte of the header is ignored: 0x00100010 gives 0x1000 output bytes.
u32 compressed_size(int cpu, u32 src) { return ld32(cpu, src) >> 8; }

// The streams after the header, into out.
void lz77(u32 src, Output& out) {
  int cpu = out.cpu;
  while (!out.done()) {
    // One flag byte governs up to eight items, from bit 7 down. A clear bit is a literal byte, a
    // set bit a two-byte reference to earlier output.
    u32 flags = ld8(cpu, src++);
    for (int bit = 7; bit >= 0 && !out.done(); --bit) {
      if (!(flags & (1u << bit))) {
        out.put(ld8(cpu, src++));
        continue;
      }
      u32 b1 = ld8(cpu, src++);
      u32 b2 = ld8(cpu, src++);
      u32 len = (b1 >> 4) + 3;
      u32 back = (((b1 & 0x0F) << 8) | b2) + 1;
      // Lengths run from 3 to 18 and distances from 1 to 4096: the bytes 50 03 copy 8 bytes from 4
      // back. Copying one byte at a time lets a reference overlap its own output, so distance 1
      // repeats the last byte.
      for (u32 k = 0; k < len && !out.done(); ++k) out.put(out.get(back));
    }
  }
}

void run_length(u32 src, Output& out) {
  int cpu = out.cpu;
  while (!out.done()) {
    u32 f = ld8(cpu, src++);
    // Bit 7 separates runs from literals: 0x82 repeats the next byte 5 times, 0x02 copies the next
    // 3 bytes. Both loops also stop at the output size, so a block that is too long cannot write
    // past it.
    if (f & 0x80) {
      u32 b = ld8(cpu, src++);
      for (u32 k = 0; k < (f & 0x7F) + 3 && !out.done(); ++k) out.put(b);
    } else {
      for (u32 k = 0; k < (f & 0x7F) + 1 && !out.done(); ++k) out.put(ld8(cpu, src++));
    }
  }
}

// A decompressor: the header at r0 gives the output size (bits 8-31), the
// stream follows it; the output goes to r1.
void decompress(ArmContext& ctx, bool halfwords, void (*stream)(u32 src, Output& out)) {
  int cpu = cpu_of(ctx);
  u32 size = compressed_size(cpu, ctx.r[0]);
  Output out(cpu, halfwords, ctx.r[1], size);
  stream(ctx.r[0] + 4, out);
  nds_spend(ctx, 4ull * size);
}

// Built at compile time: entry k is the byte k after eight steps through the reflected polynomial,
// so the CRC loops take a whole byte per lookup. Entry 1 is 0xC0C1.
struct Crc16Table {
  u16 e[256];
  constexpr Crc16Table() : e() {
    for (u32 k = 0; k < 256; ++k) {
      u32 c = k;
      for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
      e[k] = static_cast<u16>(c);
    }
  }
};
constexpr Crc16Table kCrc16;

// Leaves the quotient in r0, the remainder in r1 and the quotient's magnitude in r3. Division
// truncates toward zero: -7 by 2 gives -3, -1 and 3.
void div(ArmContext& ctx) {
  i32 num = static_cast<i32>(ctx.r[0]);
  i32 den = static_cast<i32>(ctx.r[1]);
  if (den == 0) nds_fatal("swi Div by zero (lr %08X)", ctx.r[14]);
  i32 q, r;
  // This quotient does not fit in 32 signed bits and the host division would be undefined, so the
  // wrapped result is given directly.
  if (num == INT32_MIN && den == -1) {
    q = INT32_MIN;
    r = 0;
  } else {
    q = num / den;
    r = num % den;
  }
  ctx.r[0] = static_cast<u32>(q);
  ctx.r[1] = static_cast<u32>(r);
  // Negated as unsigned, so a quotient of INT32_MIN gives 0x80000000 without signed overflow.
  ctx.r[3] = q < 0 ? 0u - static_cast<u32>(q) : static_cast<u32>(q);
  nds_spend(ctx, 80);
}

// The floating-point root is only a first guess; the two loops settle it on the largest s with s *
// s <= x. 64-bit products matter at the top: for 0xFFFFFFFF, s is 65535 and 65536 squared needs 33
// bits.
u32 isqrt(u32 x) {
  u64 s = static_cast<u64>(std::sqrt(static_cast<double>(x)));
  while (s * s > x) --s;
  while ((s + 1) * (s + 1) <= x) ++s;
  return static_cast<u32>(s);
}

// The tables are rounded half away from zero.
u32 sine_table(u32 r0) { return static_cast<u32>(std::lround(std::sin((r0 & 63) * M_PI / 128.0) * 32767.0)); }

// The fraction part of 2^(n/768) in 16 bits; index 384, half an octave, gives 27146.
u32 pitch_table(u32 r0) {
  return static_cast<u32>(std::lround((std::exp2((r0 % 768) / 768.0) - 1.0) * 65536.0)) & 0xFFFF;
}

u32 volume_table(u32 r0) {
  int i = static_cast<int>(r0 % 724);
  // Quiet entries are scaled up to keep precision in seven bits, so the table is not monotonic: it
  // climbs to the top of each range and drops at the next. Index 723 works out to 128 and is
  // clamped to 127.
  int scale = i <= 482 ? 16 : i <= 602 ? 4 : i <= 662 ? 2 : 1;
  long v = std::lround(std::pow(10.0, (i - 723) / 200.0) * 128.0 * scale);
  if (v > 127) return 127;
  if (v == 127) return 126;
  return static_cast<u32>(v);
}

[[noreturn]] void not_done(ArmContext const& ctx, u32 n) {
  nds_fatal("ARM%d: swi %02X not done (r0 %08X r1 %08X r2 %08X, lr %08X)", cpu_of(ctx), n, ctx.r[0], ctx.r[1],
            ctx.r[2], ctx.r[14]);
}

}  // namespace

// The result can be passed back as crc to continue with the next piece of data; a zero length
// returns the low 16 bits of crc unchanged.
u16 bios_crc16(u32 crc, u8 const* data, u64 len) {
  crc &= 0xFFFF;
  for (u64 k = 0; k < len; ++k) crc = (crc >> 8) ^ kCrc16.e[(crc ^ data[k]) & 0xFF];
  return static_cast<u16>(crc);
}

// A false return can leave guest memory partly written, since the header copy, the system words
// and perhaps the ARM9 program are stored before the failing check.
bool bios_boot_image(u8 const* image, u64 size, u32 chip_id, u8 const* user_settings) {
  for (u32 k = 0; k < kHeaderBytes; k += 4) st32(9, kHeaderCopy + k, image_bytes(image, size, k, 4));

  u32 header_crc = image_bytes(image, size, 0x15E, 2);
  u32 secure_crc = image_bytes(image, size, 0x6C, 2);
  for (u32 block : {0x027FF800u, 0x027FFC00u}) {
    st32(9, block + 0, chip_id);
    st32(9, block + 4, chip_id);
    st16(9, block + 8, header_crc);
    st16(9, block + 0xA, secure_crc);
  }
  st16(9, 0x027FF850, 0x5835);
  st16(9, 0x027FFC10, 0x5835);
  st16(9, 0x027FFC30, 0xFFFF);
  st16(9, 0x027FFC40, 0x0001);
  st32(9, 0x027FF864, 0);
  st32(9, 0x027FF868, 0x0001FE00);  // firmware offset of the user settings
  if (user_settings) nds_mem_write(9, kUserSettingsCopy, user_settings, kUserSettingsBytes);

  if (!load_program(9, image, size, 0x20, kStacks9)) return false;
  return load_program(7, image, size, 0x30, kStacks7);
}

bool bios_direct_boot() {
  return bios_boot_image(cart_rom(), cart_rom_size(), cart_chip_id(), firmware_user_settings());
}

// Runs a whole interrupt inside one host call: it enters IRQ mode, pushes the frame, calls the
// guest's handler and unwinds. The guest must be able to return from its handler to the address in
// r14.
void bios_irq(ArmContext& ctx) {
  nds_mem_touched();
  int cpu = cpu_of(ctx);
  // Read before the mode switch, which would change it; this is the state that arm_restore_cpsr
  // brings back at the end.
  u32 cpsr = arm_cpsr(ctx);
  u32 marker = nds_irq_marker(cpu);
  arm_set_mode(ctx, 0x12);
  ctx.spsr[arm_mode_group(0x12)] = cpsr;
  ctx.i = 1;
  ctx.r[14] = marker + 4;

  u32 sp = ctx.r[13] - 24;
  for (int k = 0; k < 6; ++k) st32(cpu, sp + 4 * k, ctx.r[kIrqSaved[k]]);
  ctx.r[13] = sp;

  ctx.r[0] = irq_base(cpu);
  // The handler's address is in the word just below irq_base, for the ARM9 at DTCM + 0x3FFC.
  u32 handler = ld32(cpu, ctx.r[0] - 4);
  u32 ret = irq_bios_return(cpu);
  ctx.r[14] = ret;
  // Cleared so that a value left from earlier cannot pass for the handler's return in the check
  // below.
  ctx.next_pc = 0;
  // Only the ARM9 keeps bit 0 of the handler's address, which selects Thumb code; otherwise the
  // low two bits are dropped.
  arm_call(ctx, cpu == 9 && (handler & 1) ? handler : handler & ~3u);
  if (ctx.next_pc != ret)
    nds_fatal("ARM%d: the interrupt handler %08X returned to %08X", cpu, handler, ctx.next_pc);

  sp = ctx.r[13] & ~3u;
  for (int k = 0; k < 6; ++k) ctx.r[kIrqSaved[k]] = ld32(cpu, sp + 4 * k);
  ctx.r[13] += 24;
  // The frame has just restored r14 to marker + 4, so this resumes at the marker, which
  // nds_irq_return then deals with.
  arm_restore_cpsr(ctx, ctx.r[14] - 4);
  nds_irq_return(ctx);
}

// A handled call returns from inside the switch. A break, also used for calls that the ARM9 lacks,
// leads to not_done, which stops the run.
void bios_swi(ArmContext& ctx, u32 n) {
  nds_trace("swi %02X (r0 %08X r1 %08X r2 %08X, lr %08X)", n, ctx.r[0], ctx.r[1], ctx.r[2], ctx.r[14]);
  int cpu = cpu_of(ctx);
  bool arm7 = cpu == 7;
  switch (n) {
    case 0x03: {
      i32 count = static_cast<i32>(ctx.r[0]);
      ctx.r[0] = 0;
      if (count > 0) nds_spend(ctx, 8ull * static_cast<u64>(count));
      return;
    }
    case 0x04:
      intr_wait(ctx, ctx.r[0] & 1, ctx.r[1]);
      return;
    // The same wait with fixed arguments: old flags dropped, bit 0 (VBlank) wanted.
    case 0x05:
      intr_wait(ctx, true, 1);
      return;
    case 0x06:
      nds_halt(ctx);
      return;
    case 0x08:
      if (!arm7) break;
      sound_write(0x04000504, ctx.r[0] ? 0x0200 : 0, 2);
      return;
    case 0x09:
      div(ctx);
      return;
    case 0x0B:
    case 0x0C:
      cpu_set(ctx, n == 0x0C);
      return;
    case 0x0D:
      ctx.r[0] = isqrt(ctx.r[0]);
      nds_spend(ctx, 80);
      return;
    case 0x0E: {
      u32 crc = ctx.r[0] & 0xFFFF;
      u32 a = ctx.r[1];
      // The loop of bios_crc16 repeated over guest memory, because the data must be read through
      // the CPU's map and not from a host pointer.
      for (u32 k = 0; k < ctx.r[2]; ++k) crc = (crc >> 8) ^ kCrc16.e[(crc ^ ld8(cpu, a + k)) & 0xFF];
      ctx.r[0] = crc;
      return;
    }
    case 0x0F:
      ctx.r[0] = 0;
      return;
    case 0x11:
    case 0x12:
      if (n == 0x12 && !arm7) break;
      decompress(ctx, n == 0x12, lz77);
      return;
    case 0x14:
    case 0x15:
      if (n == 0x15 && !arm7) break;
      decompress(ctx, n == 0x15, run_length);
      return;
    case 0x1A:
      if (!arm7) break;
      ctx.r[0] = sine_table(ctx.r[0]);
      return;
    case 0x1B:
      if (!arm7) break;
      ctx.r[0] = pitch_table(ctx.r[0]);
      return;
    case 0x1C:
      if (!arm7) break;
      ctx.r[0] = volume_table(ctx.r[0]);
      return;
    default:
      break;
  }
  not_done(ctx, n);
}
