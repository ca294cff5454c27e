// Weak fallbacks for device entry points whose device is not in this build
// yet. Each says so instead of pretending; a device's own definition
// replaces its fallback at link time.
#include <cstdio>

#include "audio.h"
#include "bios.h"
#include "cart.h"
#include "input.h"
#include "mmio.h"
#include "sound.h"
#include "spi.h"
#include "system.h"
#include "video/display.h"
#include "video/video.h"

// Supplies weak definitions that answer for absent devices. Requests that need the device mostly
// print a message and return false or stop through nds_fatal, register accesses are reported and
// read as zero, and many resets and notifications do nothing. The video memories are real arrays,
// so code can still address them.
#define WEAK __attribute__((weak))

WEAK u8 g_palette[0x800];
WEAK u8 g_oam[0x800];
WEAK u8 g_vram[kVramSize];

WEAK bool cart_open(NdsConfig const& config) {
  std::fprintf(stderr, "the cartridge reader is not in this build\n");
  return false;
}
WEAK void cart_save() {}
// Null goes with the size of 0 below: there is no byte to read.
WEAK u8 const* cart_rom() { return nullptr; }
WEAK u64 cart_rom_size() { return 0; }

WEAK u32 nds_mmio_read(int cpu, unsigned addr, int len) {
  // The key is the address alone, so both CPUs share it.
  nds_once("unmapped read", addr, "ARM%d: read of %08X (%d bytes): no I/O in this build", cpu, addr, len);
  return 0;
}
WEAK void nds_mmio_write(int cpu, unsigned addr, unsigned value, int len) {
  nds_once("unmapped write", addr, "ARM%d: write of %08X to %08X (%d bytes): no I/O in this build", cpu, value,
           addr, len);
}
// Goes through nds_mmio_read, so a device that replaces only that function is reached from here
// too.
WEAK u32 nds_io_read(int cpu, u32 address, int size) { return nds_mmio_read(cpu, address, size); }
WEAK void nds_io_write(int cpu, u32 address, u32 value, int size) { nds_mmio_write(cpu, address, value, size); }
WEAK u16 io_reg16(int cpu, unsigned addr) { return 0; }
// The value is dropped and io_reg16 gives 0; timer.cpp still works from its own records.
WEAK void io_set16(int cpu, unsigned addr, u16 value) {}
WEAK void mmio_reset() {}

WEAK void system_reset() {}
WEAK void sound_reset() {}
WEAK void sound_sync(u64 now) {}
WEAK void sound_dump(char const* path) {
  if (FILE* f = std::fopen(path, "w")) {
    std::fputs("no sound unit in this build\n", f);
    std::fclose(f);
  }
}
WEAK void spi_reset() {}
WEAK void input_parse(std::string const& text) {
  // An empty script means none was asked for, so only real text is fatal.
  if (!text.empty()) nds_fatal("input scripts are not supported by this build");
}
WEAK void input_vblank(u64 v) {}
WEAK void video_reset() {}

WEAK bool bios_direct_boot() {
  std::fprintf(stderr, "the direct boot is not in this build\n");
  return false;
}
WEAK void bios_irq(ArmContext& ctx) { nds_fatal("interrupt entry is not in this build"); }
WEAK void bios_swi(ArmContext& ctx, u32 number) { nds_fatal("SWI %02X: the BIOS is not in this build", number); }
// arm_call_unknown ends here, after noting where copied code came from if it found that.
WEAK void arm_interpret(ArmContext& ctx, u32 addr) {
  nds_fatal("ARM%u: %08X has no native function and this build has no interpreter", ctx.cpu, addr);
}

WEAK void audio_set_latency(double frames) {}
WEAK bool audio_open(bool play, std::string const& wav) {
  // Succeeds when neither sound nor a recording is wanted, so a silent run can go on.
  if (play || !wav.empty()) {
    std::fprintf(stderr, "audio: no audio output in this build\n");
    return false;
  }
  return true;  // nothing to play and nothing to record
}
WEAK void audio_frame() {}
WEAK void audio_close() {}

// Fails even without a window, unlike audio_open with nothing to do.
WEAK bool display_open(bool window) {
  std::fprintf(stderr, "display: no display in this build\n");
  return false;
}
WEAK bool display_frame() { return false; }
WEAK void display_shot(std::string const& path) {}
WEAK bool display_picture_due() { return false; }
WEAK void display_close() {}

WEAK u32 cart_chip_id() { return 0; }
WEAK u8 const* firmware_user_settings() {
  // Static, so the pointer stays valid after the return; it covers 0x100 bytes.
  static u8 const blank[0x100] = {};
  return blank;
}
WEAK void sound_write(unsigned addr, unsigned value, int len) {}
WEAK void dma_card(int cpu) {}
WEAK void mmio_set_keys(u16 keys, u16 extkeys) {}
