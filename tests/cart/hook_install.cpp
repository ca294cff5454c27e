// The hook of the hook cartridge, installed from a static initialiser the
// way the game layer installs its hooks: bump's body runs twice per call,
// so the cartridge's count reads 2 and its verdict is PASS only when the
// hook took effect.
#include "cart_hook_arm9.h"
#include "cpu/arm.h"

namespace {

void run_twice(ArmContext& ctx, ArmFn body) {
  body(ctx);
  body(ctx);
}

[[maybe_unused]] bool const g_hooked = arm_set_hook(9, cart_hook_arm9::bump, run_twice);

}  // namespace
