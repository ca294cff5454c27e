// Boot, CP15 and the end of a run.
#pragma once

#include "config.h"

bool nds_boot(NdsConfig const& config);
// The scheduler and the guest threads back to their start, both CPU records
// to their boot state (System mode, the first poll budget).
void nds_reset_cpus();
void nds_cp15_boot();
[[noreturn]] void nds_finish();
u32 nds_cp15_control();
