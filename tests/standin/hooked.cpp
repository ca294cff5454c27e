// The judge hook of standin-hooked: installed from a static initialiser on
// the three stand-ins' judge addresses, as the game layer installs its own;
// it runs the body and logs every note the body grades, so that a check can
// count the judged notes and compare them with the game's own counts.
#include "cart_standin_km1_arm9.h"
#include "cart_standin_km2_arm9.h"
#include "cart_standin_ryx_arm9.h"
#include "cpu/arm.h"
#include "machine/nds.h"

namespace {

u32 g_judged = 0;

void count(ArmContext& ctx, ArmFn body) {
  u32 note = ctx.r[0], frame = ctx.r[1];
  body(ctx);
  if (ctx.r[0] <= 3) nds_note("standin hook: #%u note %08X at %u graded %u", ++g_judged, note, frame, ctx.r[0]);
}

bool install() {
  bool any = false;
  for (u32 addr : {cart_standin_ryx_arm9::judge, cart_standin_km1_arm9::judge, cart_standin_km2_arm9::judge})
    any |= arm_set_hook(9, addr, count);
  return any;
}

[[maybe_unused]] bool const g_hooked = install();

}  // namespace
