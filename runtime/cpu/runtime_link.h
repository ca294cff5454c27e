// Calls between the CPU layer and the machine: the interpreter's entry
// (interp.cpp), and what dispatch and the interpreter tell the machine
// (defined by the machine, in threads.cpp).
#pragma once

#include "arm.h"

void arm_overlay_found(int cpu, ArmModule const* m);
void arm_call_unknown(ArmContext& ctx, u32 target);
void arm_interpreting(ArmContext& ctx, u32 addr);

// The interpreter: runs guest code from addr until it reaches native code
// again (or returns), leaving next_pc set.
void arm_interpret(ArmContext& ctx, u32 addr);
