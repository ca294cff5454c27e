// IPC: the sync register and its interrupt, both FIFOs with their status,
// error and interrupt bits, between the two CPUs through the dispatch.
#include <gtest/gtest.h>

#include "io_machine.h"

using io_machine::rd;
using io_machine::wr;

namespace {

constexpr u32 kSync = 0x04000180, kCnt = 0x04000184, kSend = 0x04000188, kRecv = 0x04100000;
constexpr u32 kEnable = 0x8000, kError = 0x4000, kClear = 0x0008, kSendIrq = 0x0004, kRecvIrq = 0x0400;

int other(int cpu) { return cpu == 9 ? 7 : 9; }

struct Ipc : io_machine::Test {
  // The queues live for the whole process: each test starts from empty,
  // enabled FIFOs with no error and no interrupt enabled.
  void SetUp() override {
    io_machine::Test::SetUp();
    for (int cpu : {9, 7}) {
      wr(cpu, kCnt, kEnable | kError | kClear, 2);
      wr(cpu, kSync, 0, 2);
    }
  }
  u64 irqs(int cpu, int bit) const { return g_irq_count[cpu_index(cpu)][bit]; }
};

TEST_F(Ipc, SyncShowsTheOtherNibbleAndRaisesWhenEnabled) {
  wr(9, kSync, 0x0500, 2);
  EXPECT_EQ(rd(7, kSync, 2), 0x5u);
  EXPECT_EQ(rd(9, kSync, 2), 0x0500u);
  u64 before = irqs(7, 16);
  wr(9, kSync, 0x2A00, 2);  // send IRQ, but the ARM7 has not enabled it
  EXPECT_EQ(irqs(7, 16), before);
  wr(7, kSync, 0x4300, 2);
  EXPECT_EQ(rd(9, kSync, 2), 0x0A03u);
  EXPECT_EQ(rd(7, kSync, 2), 0x430Au) << "own nibble and enable, the other's nibble";
  wr(9, kSync + 1, 0x20, 1);  // a byte with the send bit; the output nibble becomes 0
  EXPECT_EQ(irqs(7, 16), before + 1);
  EXPECT_TRUE(nds_cpu(7).iflags & (1u << 16));
  EXPECT_EQ(rd(7, kSync, 2), 0x4300u);
}

TEST_F(Ipc, WordsCrossInOrderAndBothEndsSeeFullAndEmpty) {
  for (int cpu : {9, 7}) {
    SCOPED_TRACE(testing::Message() << "from ARM" << cpu);
    int to = other(cpu);
    EXPECT_EQ(rd(cpu, kCnt, 2), kEnable | 0x0101u) << "send and receive empty";
    for (u32 i = 0; i < 16; ++i) wr(cpu, kSend, 0xC0DE0000u + i + 0x100u * static_cast<u32>(cpu), 4);
    EXPECT_EQ(rd(cpu, kCnt, 2), kEnable | 0x0102u) << "own send queue full";
    EXPECT_EQ(rd(to, kCnt, 2), kEnable | 0x0201u) << "receive queue full";
    wr(cpu, kSend, 0xDEAD, 4);  // dropped
    EXPECT_EQ(rd(cpu, kCnt, 2), kEnable | kError | 0x0102u);
    EXPECT_EQ(rd(to, kCnt, 2) & kError, 0u) << "the sender's error only";
    wr(cpu, kCnt, kEnable | kError, 2);
    EXPECT_EQ(rd(cpu, kCnt, 2) & kError, 0u) << "acknowledged by writing it as one";
    for (u32 i = 0; i < 16; ++i)
      ASSERT_EQ(rd(to, kRecv, 4), 0xC0DE0000u + i + 0x100u * static_cast<u32>(cpu));
    EXPECT_EQ(rd(to, kCnt, 2), kEnable | 0x0101u);
    // empty: the last word again, with the error bit until acknowledged
    EXPECT_EQ(rd(to, kRecv, 4), 0xC0DE000Fu + 0x100u * static_cast<u32>(cpu));
    EXPECT_EQ(rd(to, kCnt, 2) & kError, kError);
    wr(to, kCnt, kEnable, 2);
    EXPECT_EQ(rd(to, kCnt, 2) & kError, kError) << "kept when not written as one";
    wr(to, kCnt, kEnable | kError, 2);
    EXPECT_EQ(rd(to, kCnt, 2) & kError, 0u);
  }
}

TEST_F(Ipc, DisabledFifoNeitherSendsNorPops) {
  wr(9, kSend, 0x11111111, 4);
  EXPECT_EQ(rd(7, kRecv, 4), 0x11111111u);
  wr(9, kSend, 0x22222222, 4);
  wr(7, kCnt, 0, 2);  // the receiver's FIFO off
  EXPECT_EQ(rd(7, kRecv, 4), 0x11111111u) << "the last word, no pop";
  EXPECT_EQ(rd(7, kCnt, 2) & kError, 0u);
  wr(7, kCnt, kEnable, 2);
  EXPECT_EQ(rd(7, kRecv, 4), 0x22222222u);
  wr(9, kCnt, 0, 2);  // the sender's FIFO off: sends are ignored
  wr(9, kSend, 0x33333333, 4);
  EXPECT_EQ(rd(7, kCnt, 2) & 0x0100u, 0x0100u) << "still empty";
}

TEST_F(Ipc, ClearEmptiesOnlyTheOwnSendQueue) {
  wr(9, kSend, 1, 4);
  wr(7, kSend, 2, 4);
  wr(9, kCnt, kEnable | kClear, 2);
  EXPECT_EQ(rd(7, kCnt, 2) & 0x0100u, 0x0100u);
  EXPECT_EQ(rd(9, kRecv, 4), 2u);
}

TEST_F(Ipc, FifoInterrupts) {
  // receive-not-empty: raised on the receiver by the first word only
  wr(7, kCnt, kEnable | kRecvIrq, 2);
  u64 recv7 = irqs(7, 18);
  EXPECT_EQ(irqs(7, 18), recv7) << "nothing queued";
  wr(9, kSend, 1, 4);
  wr(9, kSend, 2, 4);
  EXPECT_EQ(irqs(7, 18), recv7 + 1);
  // send-empty: raised on the sender when the receiver takes the last word
  u64 send9 = irqs(9, 17);
  wr(9, kCnt, kEnable | kSendIrq, 2);
  EXPECT_EQ(irqs(9, 17), send9) << "the queue is not empty";
  EXPECT_EQ(rd(7, kRecv, 4), 1u);
  EXPECT_EQ(irqs(9, 17), send9);
  EXPECT_EQ(rd(7, kRecv, 4), 2u);
  EXPECT_EQ(irqs(9, 17), send9 + 1);
  // enabling either with its condition already true raises at once
  wr(9, kCnt, kEnable, 2);
  wr(9, kCnt, kEnable | kSendIrq, 2);
  EXPECT_EQ(irqs(9, 17), send9 + 2);
  wr(9, kCnt, kEnable | kSendIrq, 2);
  EXPECT_EQ(irqs(9, 17), send9 + 2) << "only when the enable goes from clear to set";
  wr(7, kCnt, kEnable, 2);
  wr(9, kSend, 3, 4);
  EXPECT_EQ(irqs(7, 18), recv7 + 1) << "the receiver's enable is off";
  wr(7, kCnt, kEnable | kRecvIrq, 2);
  EXPECT_EQ(irqs(7, 18), recv7 + 2);
  EXPECT_EQ(rd(7, kRecv, 4), 3u);
}

TEST_F(Ipc, NarrowSendsLogOnceAndStillQueue) {
  testing::internal::CaptureStderr();
  wr(7, kSend, 0xBEEF, 2);
  wr(7, kSend, 0xCAFE, 2);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ARM7: 2-byte write to IPCFIFOSEND"), std::string::npos) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
  EXPECT_EQ(rd(9, kRecv, 4), 0xBEEFu);
  EXPECT_EQ(rd(9, kRecv, 4), 0xCAFEu);
}

}  // namespace
