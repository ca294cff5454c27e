// A machine at its boot state without cartridge, program or guest threads,
// for the device tests that reach registers through the I/O dispatch.
#pragma once

#include <gtest/gtest.h>

#include "machine/mmio.h"
#include "machine/nds.h"
#include "machine/system.h"

namespace io_machine {

inline void reset() {
  g_cfg = NdsConfig{};
  g_stop = nullptr;
  nds_reset_cpus();
  nds_set_dtcm(0x027E0000, 0x4000);
  mmio_reset();
  system_reset();
}

inline u32 rd(int cpu, u32 addr, int len) { return nds_mmio_read(cpu, addr, len); }
inline void wr(int cpu, u32 addr, u32 value, int len) { nds_mmio_write(cpu, addr, value, len); }

inline void stop_event(u64) { nds_count_vblank(); }

// Runs the scheduler until DS time t, firing every machine event due on
// the way (the free slot marks the end).
inline void run_until(u64 t) {
  nds_event_set(kEvFree, stop_event);
  nds_schedule(kEvFree, t);
  while (nds_event_armed(kEvFree) && !g_stop) nds_run_frame();
}

// Resets before each test and leaves both CPU states cleared after it, as
// other tests of the binary expect to find them.
struct Test : ::testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override {
    nds_cpu(9) = ArmContext{};
    nds_cpu(7) = ArmContext{};
  }
};

}  // namespace io_machine
