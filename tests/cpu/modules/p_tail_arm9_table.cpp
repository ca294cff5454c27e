// Module TAIL9: its tables (the guest program is listed in
// p_tail_arm9_000.cpp).
#include "cpu/arm.h"

namespace p_tail_arm9 {

void f_02000000(ArmContext& ctx);
void f_02000010(ArmContext& ctx);
void t_02000020(ArmContext& ctx);
void f_02000030(ArmContext& ctx);
extern ArmModule const module;

namespace {

constinit ArmSegment const segs[] = {
    {0x02000000, 0x40, 0xD7D2521A, 0},
};

constinit ArmFunc const funcs[] = {
    {0x02000000, f_02000000},
    {0x02000010, f_02000010},
    {0x02000021, t_02000020},
    {0x02000030, f_02000030},
};

}  // namespace

constinit ArmModule const module = {
    "TAIL9", 9, segs, 1, funcs, 4, nullptr, 0, -1, nullptr, nullptr, nullptr, 0,
};

}  // namespace p_tail_arm9
