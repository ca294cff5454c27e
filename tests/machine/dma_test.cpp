// DMA: every width and address step on both CPUs against a model of the
// copy, repeats, the count-0 maximum, rewriting an armed channel, the card
// start and the display timing's HBlank and VBlank starts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io_machine.h"
#include "machine/cart.h"
#include "video/video.h"

using io_machine::rd;
using io_machine::wr;

namespace {

struct Dma : io_machine::Test {};

u32 reg(int ch, u32 offset) { return 0x040000B0u + 12u * static_cast<u32>(ch) + offset; }

// Programs a channel: addresses, count and control (the last as one word
// with the count, or as halfwords).
void program(int cpu, int ch, u32 source, u32 dest, u16 count, u16 control, bool as_word = true) {
  wr(cpu, reg(ch, 0), source, 4);
  wr(cpu, reg(ch, 4), dest, 4);
  if (as_word) {
    wr(cpu, reg(ch, 8), count | static_cast<u32>(control) << 16, 4);
  } else {
    wr(cpu, reg(ch, 8), count, 2);
    wr(cpu, reg(ch, 0xA), control, 2);
  }
}

u8* host(int cpu, u32 a) { return nds_map(cpu, a); }

u16 mode_bits(int cpu, unsigned mode) { return static_cast<u16>(cpu == 9 ? mode << 11 : mode << 12); }

// Width, source step and destination step on both CPUs: one immediate
// transfer, then two starts of a repeating VBlank channel, each compared
// with the same copy done byte by byte on a model of the destination.
TEST_F(Dma, EveryWidthAndAddressStep) {
  constexpr u32 kWindow = 0x200;
  for (int cpu : {9, 7})
    for (u32 unit : {2u, 4u})
      for (unsigned smode = 0; smode < 4; ++smode)
        for (unsigned dmode = 0; dmode < 4; ++dmode) {
          int ch = static_cast<int>((smode + dmode + unit) % 4);
          SCOPED_TRACE(testing::Message() << "ARM" << cpu << " channel " << ch << ", " << unit
                                          << "-byte units, source " << smode << ", destination " << dmode);
          io_machine::reset();
          u32 src = 0x02100100 + 2;                      // not aligned to a word: the unit rounds it down
          u32 dst = cpu == 9 ? 0x027E0100 : 0x03800100;  // DTCM / ARM7 WRAM
          u32 src_lo = src - kWindow / 2, dst_lo = dst - kWindow / 2;
          for (u32 i = 0; i < kWindow; ++i) {
            *host(cpu, src_lo + i) = static_cast<u8>(i * 37 + 11);
            *host(cpu, dst_lo + i) = 0;
          }
          std::vector<u8> model(kWindow, 0);
          u32 ms = src, md = dst;
          auto model_run = [&](u32 count) {
            i32 step[4] = {static_cast<i32>(unit), -static_cast<i32>(unit), 0, static_cast<i32>(unit)};
            for (u32 i = 0; i < count; ++i) {
              u32 s = ms & ~(unit - 1), d = md & ~(unit - 1);
              for (u32 b = 0; b < unit; ++b) model[d + b - dst_lo] = *host(cpu, s + b);
              ms += static_cast<u32>(step[smode]);
              md += static_cast<u32>(step[dmode]);
            }
            if (dmode == 3) md = dst;
          };
          auto compare = [&] {
            for (u32 i = 0; i < kWindow; ++i)
              ASSERT_EQ(*host(cpu, dst_lo + i), model[i]) << "destination byte " << i;
          };
          u16 steps = static_cast<u16>(dmode << 5 | smode << 7 | (unit == 4 ? 0x400 : 0));

          u64 irqs = g_irq_count[cpu_index(cpu)][8 + ch];
          program(cpu, ch, src, dst, 6, static_cast<u16>(0xC000 | steps), ch & 1);
          model_run(6);
          compare();
          EXPECT_EQ(g_irq_count[cpu_index(cpu)][8 + ch] - irqs, 1u);
          EXPECT_EQ(rd(cpu, reg(ch, 0xA), 2), static_cast<u32>(0x4000 | steps))
              << "the enable bit clears at the end";

          ms = src;
          md = dst;
          program(cpu, ch, src, dst, 5, static_cast<u16>(0x8200 | steps | mode_bits(cpu, 1)), ch & 2);
          compare();  // waits for VBlank
          dma_event(cpu, 1);
          model_run(5);
          compare();
          dma_event(cpu, 2 + (cpu == 7));  // another start mode leaves it waiting
          compare();
          dma_event(cpu, 1);
          model_run(5);
          compare();
          EXPECT_TRUE(rd(cpu, reg(ch, 0xA), 2) & 0x8000) << "a repeating channel stays enabled";
          if (HasFatalFailure()) return;
        }
}

// A count of 0 moves the channel's maximum. The source sweeps main RAM one
// halfword at a time into a fixed destination, which ends holding the
// halfword of the last unit: one short or one over would leave another.
TEST_F(Dma, CountZeroIsTheMaximum) {
  struct Case {
    int cpu, ch;
    u16 count, control_low;  // control bits 0-4: count bits 16-20 on the ARM9, ignored on the ARM7
    u32 units;
  } const cases[] = {
      {9, 0, 0, 0, 0x200000},  {9, 3, 0, 1, 0x10000}, {9, 2, 5, 0, 5},           {7, 0, 0, 0, 0x4000},
      {7, 2, 0, 0x1F, 0x4000}, {7, 3, 0, 0, 0x10000}, {7, 1, 0x3FFF, 0, 0x3FFF},
  };
  for (auto const& k : cases) {
    SCOPED_TRACE(testing::Message() << "ARM" << k.cpu << " channel " << k.ch);
    io_machine::reset();
    u32 src = 0x02000002;
    u32 dst = k.cpu == 9 ? 0x027E0000 : 0x03800000;
    for (i64 d : {-1, 0, 1}) {
      u32 at = (src + 2 * static_cast<u32>(k.units - 1 + d)) & 0x3FFFFE;
      u16 mark = static_cast<u16>(0xA000 + d);
      std::memcpy(g_main + at, &mark, 2);
    }
    program(k.cpu, k.ch, src, dst, k.count, static_cast<u16>(0x8000 | 2 << 5 | k.control_low));
    u16 got;
    std::memcpy(&got, host(k.cpu, dst), 2);
    EXPECT_EQ(got, 0xA000) << "the last unit read was not unit " << k.units;
  }
}

TEST_F(Dma, RewritingAnArmedChannelDoesNotRestartIt) {
  u32 a = 0x02100000, b = 0x02110000, dst = 0x02120000;
  std::memset(g_main + 0x120000, 0, 16);
  std::memcpy(g_main + (a & 0x3FFFFF), "AAAA", 4);
  std::memcpy(g_main + (b & 0x3FFFFF), "BBBB", 4);
  u16 control = static_cast<u16>(0x8000 | 0x400 | mode_bits(9, 1));
  program(9, 1, a, dst, 1, control);
  wr(9, reg(1, 0), b, 4);
  wr(9, reg(1, 0xA), control, 2);  // still enabled: no new start, no new source
  EXPECT_EQ(std::memcmp(g_main + (dst & 0x3FFFFF), "\0\0\0\0", 4), 0) << "nothing moved before VBlank";
  dma_event(9, 1);
  EXPECT_EQ(std::memcmp(g_main + (dst & 0x3FFFFF), "AAAA", 4), 0);

  // an immediate channel is disarmed by its transfer: enabling it again
  // starts it again, from the registers
  program(9, 2, a, dst + 4, 1, 0x8400);
  program(9, 2, b, dst + 4, 1, 0x8400);
  EXPECT_EQ(std::memcmp(g_main + (dst & 0x3FFFFF) + 4, "BBBB", 4), 0);

  // clearing the enable bit disarms a waiting channel
  program(9, 3, b, dst + 8, 1, static_cast<u16>(0x8600 | mode_bits(9, 2)));
  wr(9, reg(3, 0xA), 0x0600 | mode_bits(9, 2), 2);
  dma_event(9, 2);
  EXPECT_EQ(std::memcmp(g_main + (dst & 0x3FFFFF) + 8, "\0\0\0\0", 4), 0);
}

TEST_F(Dma, StartModesNotDoneLogOnceAndNeverRun) {
  u32 dst = 0x02130000;
  std::memset(g_main + 0x130000, 0, 4);
  std::memcpy(g_main + 0x100000, "XXXX", 4);
  testing::internal::CaptureStderr();
  program(9, 0, 0x02100000, dst, 1, static_cast<u16>(0x8400 | mode_bits(9, 3)));
  program(9, 1, 0x02100000, dst, 1, static_cast<u16>(0x8400 | mode_bits(9, 3)));
  program(7, 0, 0x02100000, dst, 1, static_cast<u16>(0x8400 | mode_bits(7, 3)));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ARM9: DMA start mode 3 not done"), std::string::npos) << log;
  EXPECT_NE(log.find("ARM7: DMA start mode 3 not done"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  dma_event(9, 1);
  dma_event(9, 2);
  EXPECT_EQ(std::memcmp(g_main + 0x130000, "\0\0\0\0", 4), 0);
  EXPECT_TRUE(rd(9, reg(0, 0xA), 2) & 0x8000) << "the channel stays armed";
}

// A repeating card channel on the data port takes every word of a card read
// as the card makes it ready.
TEST_F(Dma, CardReadFillsMemoryThroughTheDataPort) {
  char dir[] = "/tmp/dma_cardXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string rom = std::string(dir) + "/card.nds";
  std::vector<u8> image(0x10000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i * 13 + (i >> 9));
  std::memset(image.data(), 0, 0x200);  // a header with both programs empty
  FILE* f = std::fopen(rom.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
  std::fclose(f);
  NdsConfig c;
  c.rom = rom;
  c.out = dir;
  ASSERT_TRUE(cart_open(c));

  u32 dst = 0x02300000;
  std::memset(g_main + 0x300000, 0, 0x400);
  // 32-bit units, fixed source, repeat, card mode, count 1
  program(9, 2, 0x04100010, dst, 1, static_cast<u16>(0x8000 | mode_bits(9, 5) | 0x400 | 0x200 | 2 << 7));
  wr(9, 0x040001A8, 0x800000B7, 4);  // read from 0x00008000
  wr(9, 0x040001AC, 0x00000000, 4);
  wr(9, 0x040001A4, 0x81000000, 4);  // start, 512 bytes
  EXPECT_FALSE(cart_word_ready());
  EXPECT_EQ(std::memcmp(g_main + 0x300000, image.data() + 0x8000, 0x200), 0);
  EXPECT_EQ(g_main[0x300200], 0) << "no word past the block";
  EXPECT_TRUE(rd(9, reg(2, 0xA), 2) & 0x8000) << "armed for the next read";
  std::remove(rom.c_str());
  rmdir(dir);
}

// The display timing starts HBlank channels at lines 0 to 191 and the
// VBlank channels of both CPUs at line 192.
TEST_F(Dma, DisplayTimingStartsHblankAndVblankChannels) {
  video_reset();
  if (!nds_event_armed(kEvLine)) GTEST_SKIP() << "no display timing in this build";
  std::memcpy(g_main + 0x100000, "\xEF\xBE", 2);
  std::memset(g_main + 0x200000, 0, 0x400);
  std::memset(g_wram7, 0, 0x100);
  // one fixed halfword per start into an increasing destination
  program(9, 1, 0x02100000, 0x02200000, 1, static_cast<u16>(0x8200 | mode_bits(9, 2) | 2 << 7));
  program(9, 2, 0x02100000, 0x02200300, 1, static_cast<u16>(0x8200 | mode_bits(9, 1) | 2 << 7));
  program(7, 0, 0x02100000, 0x03800000, 1, static_cast<u16>(0x8200 | mode_bits(7, 1) | 2 << 7));
  ASSERT_TRUE(nds_run_frame());
  for (u32 i = 0; i < 192; ++i) ASSERT_EQ(g_main[0x200000 + 2 * i], 0xEF) << "HBlank of line " << i;
  EXPECT_EQ(g_main[0x200000 + 2 * 192], 0) << "no HBlank start outside lines 0 to 191";
  EXPECT_EQ(g_main[0x200300], 0xEF);
  EXPECT_EQ(g_main[0x200302], 0) << "one VBlank start";
  EXPECT_EQ(g_wram7[0], 0xEF);
  EXPECT_EQ(g_wram7[2], 0);
}

// What each start reads of the display status itself shows that it came at
// its moment: an HBlank start within the HBlank of its own line, a VBlank
// start at line 192 with the VBlank flag set. Over two frames, with both
// widths and the decrementing and reloading destinations.
TEST_F(Dma, DisplayTimingStartsReadTheirOwnLine) {
  video_reset();
  if (!nds_event_armed(kEvLine)) GTEST_SKIP() << "no display timing in this build";
  // the status flags live for the process (an earlier test may have left
  // VBlank set): start from a VBlank, so that a whole frame follows
  ASSERT_TRUE(nds_run_frame());
  std::memset(g_main + 0x200000, 0, 0x1000);
  std::memset(g_wram7, 0, 0x100);
  constexpr u16 kFixedSource = 2 << 7, kWords = 0x400, kRepeat = 0x200;
  // DISPSTAT and VCOUNT as one word per HBlank, into an increasing destination
  program(9, 0, 0x04000004, 0x02200000, 1,
          static_cast<u16>(0x8000 | kRepeat | kWords | kFixedSource | mode_bits(9, 2)));
  // VCOUNT as a halfword per VBlank, into a decreasing destination
  program(9, 3, 0x04000006, 0x02200C02, 1,
          static_cast<u16>(0x8000 | kRepeat | kFixedSource | 1 << 5 | mode_bits(9, 1)));
  // the ARM7's DISPSTAT and VCOUNT, two words per VBlank into a destination
  // reloaded after each start
  program(7, 2, 0x04000004, 0x03800010, 2,
          static_cast<u16>(0x8000 | kRepeat | kWords | kFixedSource | 3 << 5 | mode_bits(7, 1)));
  ASSERT_TRUE(nds_run_frame());
  ASSERT_TRUE(nds_run_frame());

  auto word = [](u8 const* p) {
    u32 w;
    std::memcpy(&w, p, 4);
    return w;
  };
  for (u32 k = 0; k < 2 * 192; ++k) {
    u32 w = word(g_main + 0x200000 + 4 * k);
    ASSERT_EQ(w >> 16, k % 192) << "HBlank start " << k;
    ASSERT_EQ(w & 3, 2u) << "HBlank start " << k << ": the HBlank flag alone";
  }
  EXPECT_EQ(word(g_main + 0x200000 + 4 * 2 * 192), 0u) << "no HBlank start outside lines 0 to 191";
  for (u32 a : {0x200C02u, 0x200C00u}) {
    u16 h;
    std::memcpy(&h, g_main + a, 2);
    EXPECT_EQ(h, 192) << "VBlank start into " << std::hex << a;
  }
  EXPECT_EQ(g_main[0x200BFE] | g_main[0x200C04], 0) << "two VBlank starts, one halfword each";
  for (u32 off : {0x10u, 0x14u})
    EXPECT_EQ(word(g_wram7 + off), 192u << 16 | 1) << "ARM7 VBlank, word " << off;
  EXPECT_EQ(word(g_wram7 + 0x18), 0u) << "the destination was reloaded for the second start";
}

}  // namespace
