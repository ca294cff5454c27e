// Boot, the ARM9's system-control coprocessor and the end of a run.
#include <unistd.h>

#include <cstdio>

#include "bios.h"
#include "cart.h"
#include "cpu/coro.h"
#include "input.h"
#include "mmio.h"
#include "nds.h"
#include "sound.h"
#include "spi.h"
#include "system.h"
#include "video/video.h"

NdsConfig g_cfg;  // defaults until nds_boot copies the run's configuration
bool g_2d_on = true;

namespace {

// Indexed by opc1, crn, crm and opc2. The dimensions match the masks 7, 15, 15 and 7 in the access
// functions, so no operand can index outside it.
u32 g_cp15[8][16][16][8];
// Bits 16 and 18 are set, so both TCMs start enabled.
u32 g_control = 0x00052078;

// A TCM region register's virtual size, 512 << N (N in bits 1-5); from N =
// 23 on it spans the whole address space.
u32 tcm_size(u32 reg) {
  // 0x0300000A has N = 5, which is 16 KB; 0x20 has N = 16, which is 32 MB. At N = 23 the shift
  // would overflow 32 bits, hence the cap.
  u32 n = (reg >> 1) & 0x1F;
  return n >= 23 ? 0xFFFFFFFFu : 512u << n;
}

// The ITCM's base is fixed at 0 on the DS; only its size counts.
void update_dtcm() {
  // A TCM whose enable bit is clear gets size 0. This must run after each change to the control
  // register or to either region register.
  nds_set_dtcm(g_cp15[0][9][1][0] & ~0xFFFu, (g_control & (1u << 16)) ? tcm_size(g_cp15[0][9][1][0]) : 0);
  g_itcm_size = (g_control & (1u << 18)) ? tcm_size(g_cp15[0][9][1][1]) : 0;
}

[[noreturn]] void cp15_from_arm7() { nds_fatal("undefined instruction at %08X (ARM%d)", 0u, 7); }

// The first main module of the CPU whose identity matches guest memory.
ArmModule const* select_module(u32 cpu) {
  auto matches = [cpu](ArmSegment const& s) {
    u32 crc;
    // Compares the code actually in guest memory, so the programs must be loaded before a module
    // can be chosen.
    return arm_guest_crc(static_cast<int>(cpu), s.base, s.size, crc) && crc == s.crc32;
  };
  for (i32 j = 0; j < arm_nmodules(); ++j) {
    ArmModule const* m = arm_modules()[j];
    // Overlays are passed over here, as are modules without segments, whose segs[0] must not be
    // read.
    if ((m->cpu == 9) != (cpu == 9) || m->overlay >= 0 || m->nsegs == 0) continue;
    if (matches(m->segs[0])) return m;
    for (u32 s = 1; s < m->nsegs; ++s)
      if (m->segs[s].kind == 3 && matches(m->segs[s])) return m;
  }
  return nullptr;
}

bool start_cpu(u32 cpu, u32 entry) {
  ArmModule const* m = select_module(cpu);
  if (!m) {
    std::fprintf(stderr, "no module of this build matches the ARM%u program\n", cpu);
    return false;
  }
  arm_activate(m);
  nds_note("ARM%u: module %s, entry %08X", cpu, m->name, entry);
  new_thread(static_cast<int>(cpu), entry);
  return true;
}

u32 header_word(u32 offset) {
  u32 w = 0;
  // Gives 0 without an image or when the word would pass its end.
  if (cart_rom() && cart_rom_size() >= offset + 4) std::memcpy(&w, cart_rom() + offset, 4);
  return w;
}

void write_file(std::string const& path, void const* data, size_t len) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    nds_note("cannot write %s", path.c_str());
    return;
  }
  bool ok = std::fwrite(data, 1, len, f) == len;
  // The file is closed even after a short write, and buffered data that fails to reach the disk
  // shows up only here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) nds_note("cannot write %s", path.c_str());
}

void write_dumps() {
  std::string const& out = g_cfg.out;
  write_file(out + "/main.bin", g_main, kMainSize);
  write_file(out + "/itcm.bin", g_itcm, kItcmSize);
  write_file(out + "/dtcm.bin", g_dtcm, kDtcmSize);
  write_file(out + "/wram7.bin", g_wram7, kWram7Size);
  write_file(out + "/swram.bin", g_swram, kSwramSize);
  write_file(out + "/vram.bin", g_vram, kVramSize);
  for (int cpu : {9, 7}) {
    std::vector<u16> regs(4096);
    for (unsigned k = 0; k < 4096; ++k) regs[k] = io_reg16(cpu, 0x04000000u + 2 * k);
    write_file(out + (cpu == 9 ? "/io9.bin" : "/io7.bin"), regs.data(), regs.size() * 2);
  }
  sound_dump((out + "/sound.txt").c_str());
  std::string path = out + "/cpus.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    nds_note("cannot write %s", path.c_str());
    return;
  }
  for (int cpu : {9, 7}) {
    ArmContext const& c = nds_cpu(cpu);
    std::fprintf(f, "ARM%d cpsr %08X", cpu, arm_cpsr(c));
    for (int r = 0; r <= 14; ++r) std::fprintf(f, " r%d %08X", r, c.r[r]);
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "dtcm %08X\nvblanks %llu\n", g_dtcm_base, static_cast<unsigned long long>(nds_vblanks()));
  if (std::fclose(f) != 0) nds_note("cannot write %s", path.c_str());
}

}  // namespace

u32 nds_cp15_control() { return g_control; }

void nds_cp15_boot() {
  g_cp15[0][9][1][0] = 0x0300000A;
  g_cp15[0][9][1][1] = 0x00000020;
  update_dtcm();
}

// Also clears every register of both CPUs, so it has to come before bios_direct_boot, which sets
// the entry points and stacks.
void nds_reset_cpus() {
  machine_reset();
  threads_reset();
  for (int cpu : {9, 7}) {
    ArmContext& c = nds_cpu(cpu);
    c = ArmContext{};
    c.cpu = c.machine_cpu = static_cast<u32>(cpu);
    c.mode = 0x1F;
    c.budget = 32;
    g_budget_start[cpu_index(cpu)] = 32;
  }
}

// The order matters. The cartridge comes first because the direct boot copies from it; the resets
// and the TCM setup precede that copy, so that it lands in the final memory map; the CPUs start
// last, because module selection checks the loaded code.
bool nds_boot(NdsConfig const& config) {
  g_cfg = config;
  g_arm_trace = (config.break_addr != 0 || config.calls > 0) ? 1 : 0;
  g_watch_lo = config.watch_len ? config.watch_addr : 0;
  g_watch_len = config.watch_len;
  if (!cart_open(config)) return false;
  nds_reset_cpus();
  mmio_reset();
  sound_reset();
  if (!input_parse(config.input)) return false;
  system_reset();
  video_reset();
  spi_reset();
  nds_cp15_boot();
  if (!bios_direct_boot()) return false;
  u32 entry9 = header_word(0x24), entry7 = header_word(0x34);
  coro_main();
  return start_cpu(9, entry9) && start_cpu(7, entry7);
}

u32 arm_cp15_read(ArmContext& ctx, u32 opc1, u32 crn, u32 crm, u32 opc2) {
  if (ctx.cpu != 9) cp15_from_arm7();
  opc1 &= 7, crn &= 15, crm &= 15, opc2 &= 7;
  if (opc1 == 0 && crn == 0 && crm == 0)
    return opc2 == 1 ? 0x0F0D2112u : opc2 == 2 ? 0x00140180u : 0x41059461u;
  if (opc1 == 0 && crn == 1 && crm == 0 && opc2 == 0) return g_control;
  return g_cp15[opc1][crn][crm][opc2];
}

void arm_cp15_write(ArmContext& ctx, u32 opc1, u32 crn, u32 crm, u32 opc2, u32 value) {
  nds_mem_touched();
  if (ctx.cpu != 9) cp15_from_arm7();
  opc1 &= 7, crn &= 15, crm &= 15, opc2 &= 7;
  if (opc1 == 0 && crn == 1 && crm == 0 && opc2 == 0) {
    // Only the bits in the mask can be written, and bits 3 to 6 read as set: writing 0 leaves
    // 0x78, with both TCMs off.
    g_control = (value & 0x000FF085u) | 0x78u;
    update_dtcm();
    return;
  }
  g_cp15[opc1][crn][crm][opc2] = value;
  // A moved or resized TCM takes effect at once, before the next guest access.
  if (crn == 9 && crm == 1) {
    update_dtcm();
  } else if (crn == 7 && ((crm == 0 && opc2 == 4) || (crm == 8 && opc2 == 2))) {
    // The two encodings of wait for interrupt; the CPU sleeps here in the middle of the register
    // write.
    nds_halt(ctx);
  }
}

// The dumps are written before the save is tried, so a failed save still leaves them for
// diagnosis.
void nds_finish() {
  nds_note("stopped: %s", g_stop ? g_stop : "by the host");
  report();
  if (g_cfg.dump) write_dumps();
  // a run that loses the game's progress does not end as a success
  bool saved = cart_save();
  // _exit runs no exit handlers and flushes no streams, so buffered output would be lost without
  // these calls.
  std::fflush(stderr);
  std::fflush(stdout);
  _exit(saved ? 0 : 1);
}
