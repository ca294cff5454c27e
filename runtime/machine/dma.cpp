// DMA channels of both CPUs; each start completes inside the register
// access or the event that triggers it.
#include "cart.h"
#include "mmio.h"
#include "system.h"

namespace {

struct Dma {
  u32 source;
  u32 destination;
  u32 count;  // units left to move at the next start
  u8 armed;
};

Dma g_dma[8];  // ARM9 channels 0-3, then the ARM7's

Dma& dma(int cpu, int ch) { return g_dma[cpu_index(cpu) * 4 + ch]; }
unsigned dma_reg(int ch, unsigned offset) { return 0x040000B0u + 12u * static_cast<unsigned>(ch) + offset; }
u16 dma_control(int cpu, int ch) { return io_reg16(cpu, dma_reg(ch, 0xA)); }
unsigned start_mode(int cpu, u16 control) { return cpu == 9 ? (control >> 11) & 7u : (control >> 12) & 3u; }
unsigned card_mode(int cpu) { return cpu == 9 ? 5 : 2; }
u32 address_mask(int cpu) { return cpu == 9 ? 0x0FFFFFFFu : 0x07FFFFFFu; }

// The units to move; a count of 0 in the registers means the channel's maximum.
u32 dma_count(int cpu, int ch, u16 control) {
  u32 max = cpu == 9 ? 0x200000u : ch == 3 ? 0x10000u : 0x4000u;
  u32 n = io_reg16(cpu, dma_reg(ch, 8));
  if (cpu == 9) n += static_cast<u32>(control & 0x1F) << 16;
  n &= max - 1;
  return n ? n : max;
}

i32 dma_step(unsigned mode, u32 unit) {
  switch (mode) {
    case 1:
      return -static_cast<i32>(unit);
    case 2:
      return 0;
    default:
      return static_cast<i32>(unit);  // 0 and 3 increment
  }
}

// Through the CPU's own map, exactly as guest loads and stores of the width.
u32 dma_load(int cpu, u32 a, u32 unit) {
  if (cpu == 9) return unit == 4 ? nds9::ld32(a) : nds9::ldrh(a);
  return unit == 4 ? nds7::ld32(a) : nds7::ldrh(a);
}
void dma_store(int cpu, u32 a, u32 v, u32 unit) {
  if (cpu == 9) {
    if (unit == 4)
      nds9::st32(a, v);
    else
      nds9::st16(a, v);
  } else {
    if (unit == 4)
      nds7::st32(a, v);
    else
      nds7::st16(a, v);
  }
}

void dma_run(int cpu, int ch) {
  Dma& d = dma(cpu, ch);
  u16 control = dma_control(cpu, ch);
  u32 unit = (control & 0x400) ? 4 : 2;
  unsigned dest_mode = (control >> 5) & 3, source_mode = (control >> 7) & 3;
  i32 dest_step = dma_step(dest_mode, unit), source_step = dma_step(source_mode, unit);
  // the count is read again before every unit: a transfer may rewrite it
  for (u32 i = 0; i < d.count; ++i) {
    u32 v = dma_load(cpu, d.source & ~(unit - 1), unit);
    dma_store(cpu, d.destination & ~(unit - 1), v, unit);
    d.source += static_cast<u32>(source_step);
    d.destination += static_cast<u32>(dest_step);
  }
  if (dest_mode == 3) d.destination = io_reg(cpu, dma_reg(ch, 4)) & address_mask(cpu);
  if ((control & 0x200) && start_mode(cpu, control) != 0) {
    // a later start moves as much as the first one would
    d.count = dma_count(cpu, ch, control);
  } else {
    d.armed = 0;
    io_set16(cpu, dma_reg(ch, 0xA), control & 0x7FFF);
  }
  if (control & 0x4000) nds_irq_raise(cpu, 8 + ch);
}

}  // namespace

void dma_reset() {
  for (Dma& d : g_dma) d = Dma{};
}

void dma_write(int cpu, int ch) {
  Dma& d = dma(cpu, ch);
  u16 control = dma_control(cpu, ch);
  if (!(control & 0x8000)) {
    d.armed = 0;
    return;
  }
  if (d.armed) return;  // rewriting an enabled channel does not restart it
  d.armed = 1;
  d.source = io_reg(cpu, dma_reg(ch, 0)) & address_mask(cpu);
  d.destination = io_reg(cpu, dma_reg(ch, 4)) & address_mask(cpu);
  d.count = dma_count(cpu, ch, control);
  unsigned mode = start_mode(cpu, control);
  nds_trace("DMA%d.%d: %08X -> %08X, %u x %u, mode %u", cpu, ch, d.source, d.destination, d.count,
            (control & 0x400) ? 4u : 2u, mode);
  if (mode == 0 || (cpu == 9 && mode == 7)) {
    dma_run(cpu, ch);
  } else if (mode == card_mode(cpu)) {
    if (cart_word_ready()) dma_card(cpu);
  } else if (mode == 1 || (cpu == 9 && mode == 2)) {
    // waits for the display timing
  } else {
    nds_once("dma mode", static_cast<u32>(cpu) << 4 | mode, "ARM%d: DMA start mode %u not done", cpu, mode);
  }
}

void dma_event(int cpu, int mode) {
  for (int ch = 0; ch < 4; ++ch)
    if (dma(cpu, ch).armed && start_mode(cpu, dma_control(cpu, ch)) == static_cast<unsigned>(mode))
      dma_run(cpu, ch);
}

void dma_card(int cpu) {
  int ch = 0;
  while (ch < 4 && !(dma(cpu, ch).armed && start_mode(cpu, dma_control(cpu, ch)) == card_mode(cpu))) ++ch;
  if (ch == 4) return;
  Dma const& d = dma(cpu, ch);
  while (cart_word_ready()) {
    // a channel that does not read the data port would never drain the
    // card: it runs once and the loop ends
    bool drains = (d.source & ~3u) == 0x04100010u;
    dma_run(cpu, ch);
    if (!d.armed || !drains) return;
  }
}
