// Test helpers: the test cartridges' images as built, and their programs
// placed in guest memory the way the direct boot places them.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/arm.h"

namespace cart_test {

struct Image {
  std::string name;
  std::vector<u8> rom;

  u32 u16_at(u32 off) const { return off + 2 <= rom.size() ? rom[off] | rom[off + 1] << 8 : 0; }
  u32 u32_at(u32 off) const { return off + 4 <= rom.size() ? u16_at(off) | u16_at(off + 2) << 16 : 0; }
  // ARM9 (cpu 9) or ARM7 program: image offset, entry, load address, size
  u32 offset(int cpu) const { return u32_at(cpu == 9 ? 0x20 : 0x30); }
  u32 entry(int cpu) const { return u32_at(cpu == 9 ? 0x24 : 0x34); }
  u32 load(int cpu) const { return u32_at(cpu == 9 ? 0x28 : 0x38); }
  u32 size(int cpu) const { return u32_at(cpu == 9 ? 0x2C : 0x3C); }
  u8 const* program(int cpu) const { return rom.data() + offset(cpu); }
};

inline Image load_image(std::string const& name) {
  Image img{name, {}};
  std::string path = std::string(STAGEHAND_CART_DIR) + "/" + name + ".nds";
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    u8 buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) img.rom.insert(img.rom.end(), buf, buf + n);
    std::fclose(f);
  }
  return img;
}

// Both programs into guest memory (through each CPU's map, as the direct
// boot copies them), with the rest of guest memory cleared and the DTCM
// where the boot puts it.
inline void install(Image const& img) {
  std::memset(g_main, 0, kMainSize);
  std::memset(g_itcm, 0, kItcmSize);
  std::memset(g_dtcm, 0, kDtcmSize);
  std::memset(g_wram7, 0, kWram7Size);
  std::memset(g_swram, 0, kSwramSize);
  nds_set_dtcm(0x03000000, kDtcmSize);
  for (int cpu : {9, 7}) nds_mem_write(cpu, img.load(cpu), img.program(cpu), img.size(cpu));
}

}  // namespace cart_test
