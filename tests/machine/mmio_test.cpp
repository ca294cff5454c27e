// The I/O dispatch: the register file, interrupt registers, keys, byte
// writes merged with the read side, the memories behind the dispatch, the
// BIOS window, once-logs, halting and the fatal WRAMCNT.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu/coro.h"
#include "io_machine.h"
#include "machine/cart.h"
#include "video/video.h"

using io_machine::rd;
using io_machine::wr;

namespace {

// What reaches the geometry engine while its stand-in below is linked.
struct GxCall {
  bool read;
  u32 addr;
  u32 value;
  int size;
};
std::vector<GxCall> g_gx;

}  // namespace

// Stand-ins for the geometry engine's ports; the engine's own definitions
// replace them, and the routing test then skips.
__attribute__((weak)) u32 gx_read(u32 addr, int size) {
  g_gx.push_back({true, addr, 0, size});
  // Mixing in the address lets a test tell which word was asked for. For 0x04000640 the result is
  // 0x15223504, whose four bytes all differ, so a wrong half or byte lane shows as well.
  return 0x11223344u ^ addr;
}
__attribute__((weak)) void gx_write(u32 addr, u32 value, int size) {
  g_gx.push_back({false, addr, value, size});
}

namespace {

struct Mmio : io_machine::Test {};

// kWrite and kRead go through the dispatch. The others go round it: kRaw looks at the stored
// halfword, kSetIf plants interrupt flags, which a write to IF could only clear, and kKeys sets
// the key state that writes cannot change.
enum Op { kWrite, kRead, kRaw, kSetIf, kKeys };
struct Step {
  Op op;
  // 9 or 7, picking the CPU whose view of the address is used; kKeys ignores it.
  int cpu;
  u32 addr;  // kKeys: KEYINPUT
  // Access width in bytes for kWrite and kRead. kRaw fetches a halfword whatever stands here, and
  // kSetIf and kKeys ignore it.
  int len;
  u32 value;  // kRead, kRaw: expected; kKeys: EXTKEYIN
};
struct Case {
  char const* what;
  std::vector<Step> steps;
};

// Each case is a small script run from a fresh machine, so its steps depend only on the steps
// above them in the same case and cases can be added or moved freely.
TEST_F(Mmio, RegisterAccesses) {
  // Narrow accesses are little-endian lanes of the word. Byte 0x81 at 0x04000215 stands for
  // 0x8100, so IF goes from FFFFFFFF to FFFF7EFF; halfword 4 at 0x04000216 stands for 0x00040000
  // and takes 0x00050003 to 0x00010003. In the maths case, byte 1 at 0x04000291 turns the
  // numerator 100 into 0x0164 = 356, and quotient and remainder follow without another write to
  // the divisor.
  Case const cases[] = {
      {"reset presets",
       {{kRaw, 9, 0x04000304, 2, 0x820F},
        {kRead, 9, 0x04000300, 2, 0x0001},
        {kRead, 9, 0x04000247, 1, 3},
        {kRead, 7, 0x04000300, 2, 0x0001},
        {kRead, 7, 0x04000304, 2, 0x0001},
        {kRead, 7, 0x04000241, 1, 3},
        {kRaw, 7, 0x04000504, 2, 0x0200},
        {kRead, 7, 0x04000206, 2, 0x0030}}},
      {"a byte write to IF clears only the bits written as one",
       {{kSetIf, 9, 0, 0, 0xFFFFFFFF},
        {kWrite, 9, 0x04000215, 1, 0x81},
        {kRead, 9, 0x04000214, 4, 0xFFFF7EFF}}},
      {"a halfword 0 to IF changes nothing",
       {{kSetIf, 7, 0, 0, 0x00050003},
        {kWrite, 7, 0x04000214, 2, 0},
        {kRead, 7, 0x04000214, 4, 0x00050003},
        {kWrite, 7, 0x04000216, 2, 0x0004},
        {kRead, 7, 0x04000214, 4, 0x00010003}}},
      {"a word to IF clears in both halves",
       {{kSetIf, 9, 0, 0, 0x00FF00FF},
        {kWrite, 9, 0x04000214, 4, 0x00010001},
        {kRead, 9, 0x04000214, 4, 0x00FE00FE}}},
      {"IE by halves and bytes, per CPU",
       {{kWrite, 9, 0x04000210, 4, 0x12345678},
        {kRead, 9, 0x04000212, 2, 0x1234},
        {kWrite, 9, 0x04000211, 1, 0xAB},
        {kRead, 9, 0x04000210, 4, 0x1234AB78},
        {kRead, 7, 0x04000210, 4, 0}}},
      {"IME keeps bit 0, the register file the whole halfword",
       {{kWrite, 9, 0x04000208, 2, 0x0003},
        {kRead, 9, 0x04000208, 2, 1},
        {kRaw, 9, 0x04000208, 2, 0x0003},
        {kWrite, 9, 0x04000208, 1, 0},
        {kRead, 9, 0x04000208, 4, 0}}},
      {"keys are read-only; EXTKEYIN is the ARM7's only",
       {{kKeys, 0, 0x03FE, 0, 0x7E},
        {kWrite, 9, 0x04000130, 2, 0},
        {kWrite, 9, 0x04000132, 2, 0x4001},
        {kRead, 9, 0x04000130, 4, 0x400103FE},
        {kRead, 7, 0x04000130, 2, 0x03FE},
        {kRead, 7, 0x04000136, 2, 0x7E},
        {kWrite, 9, 0x04000136, 2, 0x5555},
        {kRead, 9, 0x04000136, 2, 0x5555}}},
      {"a byte write merges with the stored halfword",
       {{kWrite, 9, 0x04000132, 2, 0x1234},
        {kWrite, 9, 0x04000133, 1, 0xAB},
        {kRead, 9, 0x04000132, 2, 0xAB34},
        {kRead, 9, 0x04000133, 1, 0xAB},
        {kRead, 9, 0x04000132, 1, 0x34}}},
      {"engine A and B registers are distinct entries",
       {{kWrite, 9, 0x04000008, 2, 0x1111},
        {kWrite, 9, 0x04001008, 2, 0x2222},
        {kRead, 9, 0x04000008, 2, 0x1111},
        {kRead, 9, 0x04001008, 2, 0x2222}}},
      {"each CPU has its own register file",
       {{kWrite, 7, 0x04000132, 2, 0x7777}, {kRead, 9, 0x04000132, 2, 0}, {kRead, 7, 0x04000132, 2, 0x7777}}},
      {"a word is two halfwords",
       {{kWrite, 9, 0x040000B0, 4, 0x02123456},
        {kRead, 9, 0x040000B0, 4, 0x02123456},
        {kRead, 9, 0x040000B2, 2, 0x0212}}},
      {"VRAMCNT_G with WRAMCNT kept at 3",
       {{kWrite, 9, 0x04000246, 2, 0x0380}, {kRead, 9, 0x04000246, 2, 0x0380}, {kRead, 9, 0x04000247, 1, 3}}},
      {"wireless RAM: rounded down to the width, 64 KiB mirrored",
       {{kWrite, 7, 0x04800000, 4, 0x11223344},
        {kRead, 7, 0x04800003, 4, 0x11223344},
        {kRead, 7, 0x04810002, 2, 0x1122},
        {kWrite, 7, 0x04FF0005, 1, 0xEE},
        {kRead, 7, 0x04800005, 1, 0xEE}}},
      {"palette and OAM take halfwords and words and drop bytes",
       {{kWrite, 9, 0x05000010, 2, 0x7FFF},
        {kWrite, 9, 0x05000010, 1, 0},
        {kWrite, 9, 0x05000011, 1, 0},
        {kRead, 9, 0x05000810, 2, 0x7FFF},
        {kRead, 9, 0x05000011, 1, 0x7F},
        {kWrite, 9, 0x07000400, 4, 0xCAFEBABE},
        {kWrite, 9, 0x07000401, 1, 0},
        {kRead, 9, 0x07000C00, 4, 0xCAFEBABE}}},
      {"the GBA slot reads all ones and drops writes",
       {{kRead, 9, 0x08000000, 1, 0xFF},
        {kRead, 9, 0x09000002, 2, 0xFFFF},
        {kRead, 7, 0x0A000000, 4, 0xFFFFFFFF},
        {kWrite, 9, 0x08000000, 2, 0},
        {kRead, 9, 0x08000000, 2, 0xFFFF}}},
      {"the ARM9 reads 0 where the shared WRAM would be", {{kRead, 9, 0x03000000, 4, 0}}},
      {"a timer's control half reads back as written",
       {{kWrite, 9, 0x04000102, 2, 0x0043}, {kRead, 9, 0x04000100, 4, 0x00430000}}},
      {"HALTCNT 0x40 on the ARM7 only stores",
       {{kWrite, 7, 0x04000301, 1, 0x40}, {kRead, 7, 0x04000300, 2, 0x4001}}},
      {"maths operands merge bytes",
       {{kWrite, 9, 0x04000290, 1, 100},
        {kWrite, 9, 0x04000298, 4, 7},
        {kRead, 9, 0x040002A0, 4, 14},
        {kRead, 9, 0x040002A8, 4, 2},
        {kWrite, 9, 0x04000291, 1, 0x01},
        {kRead, 9, 0x040002A0, 4, 356 / 7},
        {kRead, 9, 0x040002A8, 4, 356 % 7}}},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.what);
    // Without this, registers and flags left by one case would become the starting state of the
    // next.
    io_machine::reset();
    for (size_t i = 0; i < k.steps.size(); ++i) {
      Step const& s = k.steps[i];
      SCOPED_TRACE(testing::Message() << "step " << i);
      switch (s.op) {
        case kWrite:
          // Here the value comes before the width, the other way round from the order of the Step
          // fields.
          wr(s.cpu, s.addr, s.value, s.len);
          break;
        case kRead:
          // An EXPECT does not stop the case, so later steps still run and report; the two traces
          // name the case and step that failed.
          EXPECT_EQ(rd(s.cpu, s.addr, s.len), s.value);
          break;
        case kRaw:
          // Shows what is stored rather than what the CPU reads: after 3 is written to IME the
          // stored halfword is 3, while kRead gives 1.
          EXPECT_EQ(io_reg16(s.cpu, s.addr), s.value);
          break;
        case kSetIf:
          nds_cpu(s.cpu).iflags = s.value;
          break;
        case kKeys:
          mmio_set_keys(static_cast<u16>(s.addr), static_cast<u16>(s.value));
          break;
      }
    }
  }
}

TEST_F(Mmio, RegisterFileAddressRule) {
  // This is the last halfword of the 8 KiB register file, so the word's two halves land at
  // opposite ends of it.
  io_set(9, 0x04001FFE, 0xAAAABBBB);
  EXPECT_EQ(io_reg16(9, 0x04001FFE), 0xBBBB);
  EXPECT_EQ(io_reg16(9, 0x04000000), 0xAAAA) << "the upper half wraps to offset 0";
  EXPECT_EQ(io_reg16(7, 0x04000000), 0) << "within the same CPU";
  io_set16(7, 0x04000133, 0x1234);
  EXPECT_EQ(io_reg16(7, 0x04000132), 0x1234) << "any byte selects its halfword";
  EXPECT_EQ(io_reg16(7, 0x04002132), 0x1234) << "modulo 8 KiB";
  // The word's low half, at offset 0x130, was not written; the halfword stored at 0x132 appears as
  // its upper half.
  EXPECT_EQ(io_reg(7, 0x04000130), 0x12340000u);
}

// Each access is made twice; a logged one must log once, with 0 read.
TEST_F(Mmio, UnmappedAccessesLogOncePerAddress) {
  video_reset();  // no VRAM bank mapped
  struct LogCase {
    bool write;
    int cpu;
    u32 addr;
    int len;
    // The value to write; a read row leaves it 0 and is checked against a fixed 0.
    u32 value;
    char const* log;  // "" for a silent access
  } const cases[] = {
      {false, 7, 0x05000040, 2, 0, "ARM7: 2-byte read of 05000040 (unmapped)"},
      {false, 7, 0x07000040, 4, 0, "ARM7: 4-byte read of 07000040 (unmapped)"},
      {false, 9, 0x0B000040, 4, 0, "ARM9: 4-byte read of 0B000040 (unmapped)"},
      {false, 9, 0x0B000044, 4, 0, "ARM9: 4-byte read of 0B000044 (unmapped)"},
      {false, 9, 0x04002040, 4, 0, "ARM9: 4-byte read of 04002040, outside the I/O registers"},
      {false, 9, 0x04800040, 2, 0, "ARM9: 2-byte read of 04800040, outside the I/O registers"},
      {false, 9, 0xFFFF0000, 4, 0, "ARM9: read of the BIOS at FFFF0000"},
      {false, 9, 0xFFFE0040, 4, 0, "ARM9: 4-byte read of FFFE0040 (unmapped)"},
      {false, 7, 0x00000040, 4, 0, "ARM7: read of the BIOS at 00000040"},
      {false, 7, 0x00004040, 4, 0, "ARM7: 4-byte read of 00004040 (unmapped)"},
      {false, 9, 0x03000040, 4, 0, ""},
      {false, 9, 0x06200040, 2, 0, ""},
      {true, 9, 0x05000041, 1, 0x12, ""},
      {true, 9, 0x09000040, 2, 0x12, ""},
      {true, 7, 0x07000040, 2, 0x1234, "ARM7: 2-byte write of 00001234 to 07000040 (unmapped)"},
      {true, 9, 0x0B000040, 4, 0xDEADBEEF, "ARM9: 4-byte write of DEADBEEF to 0B000040 (unmapped)"},
      {true, 9, 0x04100040, 4, 5, "ARM9: 4-byte write of 00000005 to 04100040, outside the I/O registers"},
      {true, 9, 0x06200040, 2, 0x1234, "ARM9: write to unmapped VRAM 06200040"},
      {true, 9, 0x06203FFE, 2, 0x1234, ""},  // same 16 KiB step as the one before
  };
  // Row order matters, as nothing is reset between rows: the last row is silent only because the
  // one before it has already logged its 16 KiB VRAM step. Reads and writes log separately, so
  // 0x0B000040 can appear once as each.
  for (auto const& k : cases) {
    SCOPED_TRACE(testing::Message() << "ARM" << k.cpu << (k.write ? " write " : " read ") << std::hex
                                    << k.addr);
    // One capture spans both passes, so a line repeated by the second access would end up in the
    // same text.
    testing::internal::CaptureStderr();
    for (int twice = 0; twice < 2; ++twice) {
      if (k.write)
        wr(k.cpu, k.addr, k.value, k.len);
      else
        EXPECT_EQ(rd(k.cpu, k.addr, k.len), 0u);
    }
    std::string log = testing::internal::GetCapturedStderr();
    if (!*k.log) {
      EXPECT_EQ(log, "");
      continue;
    }
    size_t at = log.find(k.log);
    EXPECT_NE(at, std::string::npos) << log;
    // With two lines the first newline would come before the end. An empty log would pass this
    // check, as npos equals size() - 1 when the size is 0, so the search above is what catches a
    // missing line.
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
  }
}

// Byte k of the logo, at 0xC0 + k in the image, is expected at 0xFFFF0020 + k. The logo is 0x9C
// bytes long, so the window ends just before 0xFFFF00BC and the word at 0xFFFF00B8 is the last
// that fits.
TEST_F(Mmio, BiosLogoWindowServesTheCartridgeLogo) {
  // A writable array, because mkdtemp replaces the X's in place.
  char dir[] = "/tmp/mmio_logoXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string rom = std::string(dir) + "/logo.nds";
  std::vector<u8> image(512, 0);
  // Steps of 3 modulo 256 give 156 different values, so a read from the wrong offset cannot match
  // by chance.
  for (u32 k = 0; k < 0x9C; ++k) image[0xC0 + k] = static_cast<u8>(k * 3 + 1);
  FILE* f = std::fopen(rom.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
  // Closing flushes the image to disk before cart_open reads it by name.
  std::fclose(f);
  NdsConfig c;
  c.rom = rom;
  c.out = dir;
  ASSERT_TRUE(cart_open(c));

  EXPECT_EQ(rd(9, 0xFFFF0020, 1), image[0xC0]);
  EXPECT_EQ(rd(9, 0xFFFF0022, 2), image[0xC2] | image[0xC3] << 8);
  EXPECT_EQ(rd(9, 0xFFFF00B8, 4),
            image[0x158] | image[0x159] << 8 | image[0x15A] << 16 | static_cast<u32>(image[0x15B]) << 24);
  testing::internal::CaptureStderr();
  // Two of the four bytes lie inside the window, yet the whole access reads 0: a partly covered
  // access is not served in part.
  EXPECT_EQ(rd(9, 0xFFFF001E, 4), 0u) << "begins before the window";
  // Rounded down to 0xFFFF00B8 this would be a valid logo word, so the expected 0 also shows that
  // the range check uses the address as given.
  EXPECT_EQ(rd(9, 0xFFFF00BA, 4), 0u) << "ends past the window";
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ARM9: read of the BIOS at FFFF001E"), std::string::npos) << log;
  EXPECT_NE(log.find("ARM9: read of the BIOS at FFFF00BA"), std::string::npos) << log;
  // The file has to go first, since rmdir removes only an empty folder.
  std::remove(rom.c_str());
  rmdir(dir);
}

TEST_F(Mmio, VramReadsOrEveryBankAndTakesBytes) {
  video_reset();
  wr(9, 0x04000240, 0x81, 1);  // bank A: engine A backgrounds at 0x06000000
  wr(9, 0x04000241, 0x81, 1);  // bank B at the same place
  // Direct pointers into the banks let the test give each one different contents; a CPU write
  // would reach both banks alike.
  u8* a = vram_bank(0);
  u8* b = vram_bank(1);
  a[0] = 0x0F;
  b[0] = 0xF0;
  // 0x0F from bank A OR 0xF0 from bank B.
  EXPECT_EQ(rd(9, 0x06000000, 1), 0xFFu);
  wr(9, 0x06000001, 0x5A, 1);
  EXPECT_EQ(a[1], 0x5A);
  EXPECT_EQ(b[1], 0x5A);
  EXPECT_EQ(rd(9, 0x06000000, 2), 0x5AFFu);
  wr(9, 0x06000004, 0x01020304, 4);
  EXPECT_EQ(rd(9, 0x06000004, 4), 0x01020304u);
  // Offset 7 holds the top byte of the little-endian word stored at offset 4; checking bank B
  // shows that word writes reach both banks too.
  EXPECT_EQ(b[7], 0x01);

  wr(9, 0x04000242, 0x82, 1);  // bank C to the ARM7 at 0x06000000
  wr(7, 0x06000000, 0xBEEF, 2);
  EXPECT_EQ(rd(7, 0x06000000, 2), 0xBEEFu);
  EXPECT_EQ(vram_bank(2)[0], 0xEF);
  EXPECT_EQ(rd(9, 0x06000000, 1), 0xFFu) << "the ARM7's bank is not the ARM9's";
}

TEST_F(Mmio, GeometryPortsSeeWholeWords) {
  g_gx.clear();
  (void)gx_read(0, 4);
  if (g_gx.empty()) GTEST_SKIP() << "the geometry engine is linked; its own tests cover its ports";
  g_gx.clear();
  u32 w = rd(9, 0x04000640, 4);
  // An ASSERT, because the lines below index the first entry.
  ASSERT_EQ(g_gx.size(), 1u) << "one read of the word";
  EXPECT_TRUE(g_gx[0].read);
  EXPECT_EQ(g_gx[0].addr, 0x04000640u);
  EXPECT_EQ(w, 0x11223344u ^ 0x04000640u);
  g_gx.clear();
  EXPECT_EQ(rd(9, 0x04000642, 2), w >> 16) << "a halfword is half of the word";
  ASSERT_EQ(g_gx.size(), 1u);
  EXPECT_EQ(g_gx[0].addr, 0x04000640u);
  // Byte 1 of the word, 0x35 for this address.
  EXPECT_EQ(rd(9, 0x04000641, 1), (w >> 8) & 0xFF);

  g_gx.clear();
  wr(9, 0x04000400, 0x12345678, 4);
  wr(9, 0x04000441, 0xAB, 1);
  wr(9, 0x04000330, 0xAAAABBBB, 4);
  // One entry each for the word at 0x04000400 and the byte at 0x04000441, and two for the word at
  // 0x04000330, which is split with the low half first.
  ASSERT_EQ(g_gx.size(), 4u);
  auto same = [](GxCall const& c, u32 addr, u32 value, int size) {
    return !c.read && c.addr == addr && c.value == value && c.size == size;
  };
  EXPECT_TRUE(same(g_gx[0], 0x04000400, 0x12345678, 4)) << "command ports take the write as it is";
  EXPECT_TRUE(same(g_gx[1], 0x04000441, 0xAB, 1));
  EXPECT_TRUE(same(g_gx[2], 0x04000330, 0xBBBB, 2)) << "other registers take halfwords";
  EXPECT_TRUE(same(g_gx[3], 0x04000332, 0xAAAA, 2));

  g_gx.clear();
  wr(7, 0x04000330, 0x1234, 2);
  // The ARM7's write lands in its plain register file, and the untouched upper half reads 0.
  EXPECT_EQ(rd(7, 0x04000330, 4), 0x1234u);
  EXPECT_TRUE(g_gx.empty()) << "the ARM7 has no geometry engine";
}

// The last write that halting_body got past, which lets the test see where the coroutine stopped.
int g_halt_stage;

// Stands in for ARM7 code. It needs its own coroutine because the halting write gives up control
// in the middle of the call and returns only when the coroutine is resumed.
void halting_body(void*) {
  wr(7, 0x04000301, 0x40, 1);
  g_halt_stage = 1;
  wr(7, 0x04000301, 0x80, 1);
  g_halt_stage = 2;
  // Hands control back on each resume, so the body never runs off its end.
  for (;;) coro_switch(coro_main());
}

TEST_F(Mmio, HaltcntBit7HaltsTheArm7) {
  wr(9, 0x04000301, 0x80, 1);
  EXPECT_FALSE(nds_cpu(9).halted) << "the ARM9 has no HALTCNT";
  coro_main();
  g_halt_stage = 0;
  Coro* co = coro_new(halting_body, nullptr, 1u << 20);
  // Comes back once the body halts inside its second write, leaving the stage at 1.
  coro_switch(co);
  EXPECT_EQ(g_halt_stage, 1) << "0x40 does not halt, 0x80 does";
  EXPECT_TRUE(nds_cpu(7).halted);
  // The byte at 0x04000301 is the upper half of this halfword: 0x80 has replaced the earlier 0x40,
  // and the low byte keeps its reset value 1.
  EXPECT_EQ(io_reg16(7, 0x04000300), 0x8001);
  nds_cpu(7).halted = 0;  // as the scheduler wakes it
  coro_switch(co);
  EXPECT_EQ(g_halt_stage, 2);
}

using MmioDeath = io_machine::Test;

// WRAMCNT is the byte at 0x04000247, so each width must pick it out: the upper byte of halfword
// 0x0280 is 2, and the top byte of the word at 0x04000244 is 0. EXPECT_EXIT runs each write in a
// child process, so the exit ends neither the test program nor the next check.
TEST_F(MmioDeath, WramcntOtherThan3EndsTheRun) {
  EXPECT_EXIT(wr(9, 0x04000246, 0x0280, 2), testing::ExitedWithCode(1),
              "WRAMCNT = 2: the runtime keeps the shared WRAM with the ARM7");
  EXPECT_EXIT(wr(9, 0x04000247, 0x01, 1), testing::ExitedWithCode(1), "WRAMCNT = 1");
  EXPECT_EXIT(wr(9, 0x04000244, 0x00000000, 4), testing::ExitedWithCode(1), "WRAMCNT = 0");
}

// Crosses the two ways in: what the inline accessors store is read back through the nds_io
// functions, and the reverse. The final byte read takes the upper half of 0x0304, from the ARM7's
// own copy of the register.
TEST_F(Mmio, IoEntriesForwardToTheDispatch) {
  nds9::st16(0x04000132, 0x0102);
  EXPECT_EQ(nds9::ldrh(0x04000132), 0x0102u);
  EXPECT_EQ(nds_io_read(9, 0x04000132, 2), 0x0102u);
  nds_io_write(7, 0x04000132, 0x0304, 2);
  EXPECT_EQ(nds7::ld8(0x04000133), 0x03u);
}

}  // namespace
