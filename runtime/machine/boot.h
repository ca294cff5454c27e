// Boot, CP15 and the end of a run.
#pragma once

#include "config.h"

bool nds_boot(NdsConfig const& config);
void nds_cp15_boot();
[[noreturn]] void nds_finish();
u32 nds_cp15_control();
