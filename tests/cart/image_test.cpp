// The test cartridges as built: headers a DS loader accepts, the file
// system, and module tables that match the bytes, so that the boot's
// selection by CRC picks each cartridge's own modules and no other.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "cart_copy_arm9.h"
#include "cart_image.h"
#include "cart_ovl_arm9.h"
#include "cpu/arm.h"

namespace {

using cart_test::Image;

// One row per cartridge: the tests load it by name, compare title and code with the header, and
// expect arm9 and arm7 to be the single module that fits each processor's program.
struct Cart {
  char const* name;
  char const* title;
  char const* code;
  char const* arm9;  // the module the boot must pick, null for none
  char const* arm7;
};

// The bad cartridge pairs an ARM9 program that must match nothing with the ARM7 program of full.
// Titles may have at most 12 characters, since the header test pads them with 12 minus their
// length.
constexpr Cart kCarts[] = {
    {"full", "TEST FULL", "ZFUL", "FULL_ARM9", "FULL_ARM7"},
    {"sparse", "TEST SPARSE", "ZSPA", "SPARSE_ARM9", "SPARSE_ARM7"},
    {"bad", "TEST BAD", "ZBAD", nullptr, "FULL_ARM7"},
    {"alt", "TEST ALT", "ZALT", "ALT_ARM9", "ALT_ARM7"},
    {"ovl", "TEST OVL", "ZOVL", "OVL_ARM9", "OVL_ARM7"},
    {"copy", "TEST COPY", "ZCPY", "COPY_ARM9", "COPY_ARM7"},
    {"threads", "TEST THREADS", "ZTHR", "THREADS_ARM9", "THREADS_ARM7"},
    {"hook", "TEST HOOK", "ZHOK", "HOOK_ARM9", "HOOK_ARM7"},
    {"badret", "TEST BADRET", "ZBRT", "BADRET_ARM9", "BADRET_ARM7"},
    {"break", "TEST BREAK", "ZBRK", "BREAK_ARM9", "BREAK_ARM7"},
    {"undef", "TEST UNDEF", "ZUND", "UNDEF_ARM9", "UNDEF_ARM7"},
};

// CRC-16 the way the DS BIOS's GetCRC16 computes it.
u32 bios_crc16(u8 const* p, size_t n) {
  // Each entry is used shifted left by 7 - j, so crc passes 16 bits in mid-byte and must be a u32:
  // for j = 0, 0xC0C1 << 7 is 0x606080. The remaining seven shifts bring it back to 16 bits before
  // the next byte. Empty input gives 0xFFFF.
  static constexpr u32 kVal[8] = {0xC0C1, 0xC181, 0xC301, 0xC601, 0xCC01, 0xD801, 0xF001, 0xA001};
  u32 crc = 0xFFFF;
  for (size_t k = 0; k < n; ++k) {
    crc ^= p[k];
    for (int j = 0; j < 8; ++j) {
      bool carry = crc & 1;
      crc >>= 1;
      if (carry) crc ^= kVal[j] << (7 - j);
    }
  }
  return crc;
}

// When the guest range can't be summed, the complement of the expected CRC comes back, which can
// never equal it, so callers see a plain mismatch.
u32 crc_of_guest(int cpu, ArmSegment const& s) {
  u32 crc = 0;
  return arm_guest_crc(cpu, s.base, s.size, crc) ? crc : ~s.crc32;
}

// Segment 0 is the module's main identity; segments of kind 3 are alternatives, tried only when it
// fails. The flag is only ever set, never cleared, so the caller must start it at false, and must
// pass a module with at least one segment.
bool matches(int cpu, ArmModule const* m, bool* by_alternative) {
  if (crc_of_guest(cpu, m->segs[0]) == m->segs[0].crc32) return true;
  for (u32 s = 1; s < m->nsegs; ++s)
    if (m->segs[s].kind == 3 && crc_of_guest(cpu, m->segs[s]) == m->segs[s].crc32) {
      *by_alternative = true;
      return true;
    }
  return false;
}

TEST(CartImage, HeaderIsOneADsLoaderAccepts) {
  for (Cart const& c : kCarts) {
    SCOPED_TRACE(c.name);
    Image img = cart_test::load_image(c.name);
    // Stops here on a short image, because the CRCs below read fixed ranges up to 0x8000.
    ASSERT_GE(img.rom.size(), 0x20000u) << "missing or short image";
    // The byte at 0x14 is a shift count: 0 means 0x20000 bytes, 1 means 0x40000.
    EXPECT_EQ(img.rom.size(), size_t{0x20000} << img.rom[0x14]) << "size is not the header's chip size";
    // The title field is 12 bytes filled up with zeros: "TEST FULL" needs three, "TEST THREADS"
    // none.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(img.rom.data()), 12),
              std::string(c.title).append(12 - std::strlen(c.title), '\0'));
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(img.rom.data() + 0x0C), 4), c.code);
    // This range takes in the two CRCs stored at 0x6C and 0x15C, so a change to either also
    // changes the header CRC.
    EXPECT_EQ(img.u16_at(0x15E), bios_crc16(img.rom.data(), 0x15E)) << "header CRC";
    EXPECT_EQ(img.u16_at(0x15C), bios_crc16(img.rom.data() + 0xC0, 0x9C)) << "logo CRC";
    EXPECT_EQ(img.u16_at(0x6C), bios_crc16(img.rom.data() + 0x4000, 0x4000)) << "secure area CRC";
    EXPECT_EQ(img.u32_at(0x84), 0x4000u);
    EXPECT_LE(img.u32_at(0x80), img.rom.size());
    // the programs: where the DS puts them, inside the image, apart
    EXPECT_EQ(img.offset(9), 0x4000u);
    EXPECT_GE(img.offset(7), 0x8000u);
    // The image order is ARM9 program, ARM7 program, then the name table, whose offset is at 0x40.
    EXPECT_GE(img.offset(7), img.offset(9) + img.size(9));
    EXPECT_LE(img.offset(7) + img.size(7), img.u32_at(0x40));
    EXPECT_EQ(img.load(9), 0x02000000u);
    EXPECT_EQ(img.entry(9), 0x02000000u);
    EXPECT_EQ(img.load(7), 0x02380000u);
    EXPECT_EQ(img.entry(7), 0x02380000u);
    EXPECT_GT(img.size(9), 0u);
    EXPECT_GT(img.size(7), 0u);
  }
}

// The file of that path through the name table (none: -1).
int file_id(Image const& img, std::string path) {
  u32 fnt = img.u32_at(0x40);
  u32 dir = 0;
  // Each pass resolves one path component in directory dir, starting at the root, 0. A directory's
  // 8-byte entry holds the offset of its name list, relative to the table, and the id of its first
  // file.
  for (;;) {
    size_t slash = path.find('/');
    std::string part = path.substr(0, slash);
    u32 p = fnt + img.u32_at(fnt + 8 * dir);
    u32 id = img.u16_at(fnt + 8 * dir + 4);
    bool found = false;
    // A zero length byte ends the list; an offset outside the image is treated the same way.
    while (u32 tl = p < img.rom.size() ? img.rom[p] : 0) {
      u32 len = tl & 0x7F;
      std::string name(reinterpret_cast<char const*>(&img.rom[p + 1]), len);
      p += 1 + len;
      if (tl & 0x80) {
        // Directory ids are stored with 0xF000 added, so 0xF001 becomes index 1.
        u32 sub = img.u16_at(p) & 0xFFF;
        p += 2;
        // A directory matches only while more path follows, and a file only as the last component;
        // hence "data" and "readme.txt/x" both give -1.
        if (slash != std::string::npos && name == part) {
          dir = sub;
          found = true;
          break;
        }
      } else {
        if (slash == std::string::npos && name == part) return static_cast<int>(id);
        // File ids aren't stored but counted from the directory's first id; subdirectories use
        // none up.
        ++id;
      }
    }
    if (!found) return -1;
    // Reached only after a directory matched, so slash is a real position here.
    path = path.substr(slash + 1);
  }
}

TEST(CartImage, FileSystemHoldsADirectoryAndItsFiles) {
  Image img = cart_test::load_image("full");
  ASSERT_FALSE(img.rom.empty());
  u32 fat = img.u32_at(0x48);
  EXPECT_EQ(img.u32_at(0x4C), 3u * 8);
  // Failures come back as text, so a bad id or range shows up in the comparison instead of being
  // read. The end offset is exclusive.
  auto contents = [&](char const* path) {
    int id = file_id(img, path);
    if (id < 0 || static_cast<u32>(id) * 8 >= img.u32_at(0x4C)) return std::string("(no such file)");
    u32 start = img.u32_at(fat + 8 * id), end = img.u32_at(fat + 8 * id + 4);
    if (start > end || end > img.rom.size()) return std::string("(outside the image)");
    return std::string(img.rom.begin() + start, img.rom.begin() + end);
  };
  EXPECT_EQ(file_id(img, "readme.txt"), 0);
  EXPECT_EQ(file_id(img, "data/hello.txt"), 1);
  EXPECT_EQ(file_id(img, "data/numbers.bin"), 2);
  EXPECT_EQ(file_id(img, "data"), -1);
  EXPECT_EQ(file_id(img, "hello.txt"), -1);
  EXPECT_EQ(file_id(img, "readme.txt/x"), -1);
  EXPECT_EQ(contents("readme.txt"), "Test cartridge TEST FULL\n");
  EXPECT_EQ(contents("data/hello.txt"), "hello from the cartridge\n");
  std::string numbers = contents("data/numbers.bin");
  ASSERT_EQ(numbers.size(), 256u);
  // The cast matters where char is signed: byte 200 would otherwise compare as -56.
  for (int k = 0; k < 256; ++k) EXPECT_EQ(static_cast<u8>(numbers[k]), k);
}

TEST(CartImage, EachProgramMatchesItsOwnModuleAlone) {
  arm_set_module_list(nullptr, 0);
  for (Cart const& c : kCarts) {
    SCOPED_TRACE(c.name);
    Image img = cart_test::load_image(c.name);
    ASSERT_FALSE(img.rom.empty());
    // matches sums guest memory, not img, so the cartridge has to be installed first.
    cart_test::install(img);
    for (int cpu : {9, 7}) {
      char const* want = cpu == 9 ? c.arm9 : c.arm7;
      std::string picked;
      int n = 0;
      // Fresh for each processor, or the alt cartridge's ARM9 result would carry over to its ARM7.
      bool alternative = false;
      for (i32 j = 0; j < arm_nmodules(); ++j) {
        ArmModule const* m = arm_modules()[j];
        if (static_cast<int>(m->cpu) != cpu || m->overlay >= 0 || m->nsegs == 0) continue;
        if (!matches(cpu, m, &alternative)) continue;
        // Counting goes on after the first match, so that two modules claiming the same program
        // fail the test.
        if (n++ == 0) picked = m->name;
      }
      if (!want) {
        EXPECT_EQ(n, 0) << "ARM" << cpu << " matched by " << picked;
        continue;
      }
      EXPECT_EQ(n, 1) << "ARM" << cpu << " matched by " << n << " modules";
      EXPECT_EQ(picked, want) << "ARM" << cpu;
      // only the alt cartridge's ARM9 needs the alternative identity
      EXPECT_EQ(alternative, std::string(c.name) == "alt" && cpu == 9) << "ARM" << cpu;
      ArmModule const* m = arm_module(want);
      ASSERT_NE(m, nullptr);
      // arm_identify is expected to accept segment 0 alone, so it must refuse a module found by
      // its alternative.
      EXPECT_EQ(arm_identify(m), !alternative) << "ARM" << cpu;
    }
  }
}

TEST(CartImage, OverlayTablesMatchTheirBytes) {
  arm_set_module_list(nullptr, 0);
  Image img = cart_test::load_image("ovl");
  ASSERT_FALSE(img.rom.empty());
  struct Ov {
    char const* name;
    u32 image;
  } ovs[] = {{"OVL_ARM9_OV0", cart_ovl_arm9::ov_a_image}, {"OVL_ARM9_OV1", cart_ovl_arm9::ov_b_image}};
  for (Ov const& ov : ovs) {
    SCOPED_TRACE(ov.name);
    ArmModule const* m = arm_module(ov.name);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nsegs, 1u);
    EXPECT_EQ(m->segs[0].kind, 2u);
    // The overlay's bytes are read where the ARM9 program stores them, not at the address the
    // overlay runs at.
    u8 const* bytes = img.program(9) + (ov.image - img.load(9));
    EXPECT_EQ(crc32(0, bytes, m->segs[0].size), m->segs[0].crc32);
    for (u32 e = 0; e < m->nfuncs; ++e) {
      ArmExtent const& x = m->extents[e];
      // funcs, extents and crcs run in parallel. Bit 0 of a function address marks Thumb code and
      // isn't part of the extent's start.
      EXPECT_EQ(x.start, m->funcs[e].addr & ~1u);
      ASSERT_LE(x.start + x.len, m->segs[0].base + m->segs[0].size);
      // x.start is a run address, so the segment's base is taken off to index the stored bytes.
      EXPECT_EQ(crc32(0, bytes + (x.start - m->segs[0].base), x.len), m->crcs[e]) << std::hex << x.start;
    }
  }
}

// The runtime names copied code by comparing it with every ARM9 module's
// program in list order; each must cover the copy cartridge's routine and
// the byte after it, or the hint would report a shorter stretch.
TEST(CartImage, CopyHintSeesTheWholeRoutineInEveryProgram) {
  arm_set_module_list(nullptr, 0);
  // Length from the program base through the byte after the routine: an end at 0x02000120 would
  // need 0x121 bytes.
  u32 need = cart_copy_arm9::copy_src_end + 1 - 0x02000000;
  for (i32 j = 0; j < arm_nmodules(); ++j) {
    ArmModule const* m = arm_modules()[j];
    if (m->cpu != 9 || m->overlay >= 0) continue;
    // The size check below holds only for programs that start at this base, since need is counted
    // from it.
    EXPECT_EQ(m->segs[0].base, 0x02000000u) << m->name;
    EXPECT_GE(m->segs[0].size, need) << m->name << "'s program is too short for the copy cartridge's hint";
  }
}

}  // namespace
