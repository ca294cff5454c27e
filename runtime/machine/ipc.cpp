// The inter-processor registers: IPCSYNC and the two FIFOs.
#include "mmio.h"
#include "system.h"

namespace {

// Models the sync register and the two 16-word FIFOs between the ARM9 and the ARM7. State is held
// in pairs by CPU index: a CPU sends into the FIFO of its own index and receives from the other
// one. Interrupts are raised inside the register access that causes them, on the CPU concerned.
struct Fifo {
  u32 word[16];
  unsigned head;
  unsigned size;
};

Fifo g_fifo[2];  // 0: sent by the ARM9, 1: sent by the ARM7
u16 g_sync[2];   // last IPCSYNC write & 0x4F00
u16 g_fcnt[2];   // IPCFIFOCNT bits kept: 2 send-empty IRQ, 10 receive IRQ, 14 error, 15 enable
u32 g_last[2];   // last word received

// Does not check for room, and pop does not check for a word; the callers test size first. With
// head 14 and size 3 the word goes to slot 1.
void push(Fifo& f, u32 w) {
  f.word[(f.head + f.size) % 16] = w;
  ++f.size;
}
u32 pop(Fifo& f) {
  u32 w = f.word[f.head];
  f.head = (f.head + 1) % 16;
  --f.size;
  return w;
}

int other_cpu(int cpu) { return cpu == 9 ? 7 : 9; }

}  // namespace

u32 ipc_read(int cpu, unsigned addr, int len) {
  int self = cpu_index(cpu), other = 1 - self;
  Fifo& send = g_fifo[self];
  Fifo& receive = g_fifo[other];
  switch (addr & 0xFFFFFFu) {
    case 0x180:
      // The low four bits are bits 8 to 11 of the other CPU's last write: its 0x0500 reads here as
      // 5.
      return (g_sync[self] & 0x4F00u) | ((g_sync[other] >> 8) & 0xFu);
    case 0x184: {
      u32 v = g_fcnt[self] & 0xC404u;
      if (send.size == 0) v |= 1u << 0;
      if (send.size >= 16) v |= 1u << 1;
      if (receive.size == 0) v |= 1u << 8;
      if (receive.size >= 16) v |= 1u << 9;
      return v;
    }
    case 0x100000:
      if (!(g_fcnt[self] & 0x8000)) return g_last[self];
      if (receive.size == 0) {
        g_fcnt[self] |= 0x4000;
        return g_last[self];
      }
      g_last[self] = pop(receive);
      if (receive.size == 0 && (g_fcnt[other] & 0x0004)) nds_irq_raise(other_cpu(cpu), 17);
      return g_last[self];
    default:
      return 0;
  }
}

void ipc_write(int cpu, unsigned addr, unsigned value, int len) {
  int self = cpu_index(cpu), other = 1 - self;
  Fifo& send = g_fifo[self];
  switch (addr & 0xFFFFFFu) {
    case 0x180:
      g_sync[self] = static_cast<u16>(value & 0x4F00u);
      if ((value & 0x2000) && (g_sync[other] & 0x4000)) nds_irq_raise(other_cpu(cpu), 16);
      return;
    case 0x184: {
      u16 old = g_fcnt[self];
      // Clearing comes before the tests below, so one write that clears the FIFO and turns on the
      // send-empty interrupt also raises it.
      if (value & 0x0008) send = Fifo{};
      u16 error = (value & 0x4000) ? 0 : (old & 0x4000);  // written as one: acknowledged
      g_fcnt[self] = static_cast<u16>(error | (value & 0x8404u));
      if (!(old & 0x0004) && (value & 0x0004) && send.size == 0) nds_irq_raise(cpu, 17);
      if (!(old & 0x0400) && (value & 0x0400) && g_fifo[other].size != 0) nds_irq_raise(cpu, 18);
      return;
    }
    case 0x188:
      if (len != 4) nds_once("ipc", static_cast<u32>(len), "ARM%d: %d-byte write to IPCFIFOSEND", cpu, len);
      if (!(g_fcnt[self] & 0x8000)) return;
      if (send.size >= 16) {
        g_fcnt[self] |= 0x4000;
        return;
      }
      push(send, value);
      // Only the step from empty to one word interrupts; words queued behind it raise nothing.
      if (send.size == 1 && (g_fcnt[other] & 0x0400)) nds_irq_raise(other_cpu(cpu), 18);
      return;
    default:
      return;
  }
}
