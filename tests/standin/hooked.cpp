// What standin-hooked adds to the runtime, in place of the game layer: a
// judge hook on the three stand-ins' judge addresses, installed from a
// static initialiser as the game layer installs its own, which runs the
// body and logs every note the body grades; and an input hook that writes
// guest words at given VBlanks (the environment variable STANDIN_POKES,
// items ADDR=VALUE@VBLANK[+FRAMES], hexadecimal address and value), so that
// the checks can set what the game layer would set.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cart_standin_km1_arm9.h"
#include "cart_standin_km2_arm9.h"
#include "cart_standin_ryx_arm9.h"
#include "cpu/arm.h"
#include "machine/input.h"
#include "machine/log.h"

namespace {

u32 g_judged = 0;

void count(ArmContext& ctx, ArmFn body) {
  u32 note = ctx.r[0], frame = ctx.r[1];
  body(ctx);
  if (ctx.r[0] <= 3)
    nds_note("standin hook: #%u note %08X at %u graded %u", ++g_judged, note, frame, ctx.r[0]);
}

struct Poke {
  u32 addr, value;
  u64 first, end;
};

std::vector<Poke>* g_pokes = nullptr;

void parse_pokes() {
  g_pokes = new std::vector<Poke>;
  char const* env = std::getenv("STANDIN_POKES");
  for (char const* p = env; p && *p;) {
    char* end = nullptr;
    Poke k{};
    k.addr = static_cast<u32>(std::strtoul(p, &end, 16));
    if (*end != '=') break;
    k.value = static_cast<u32>(std::strtoul(end + 1, &end, 16));
    if (*end != '@') break;
    k.first = std::strtoull(end + 1, &end, 10);
    u64 n = 1;
    if (*end == '+') n = std::strtoull(end + 1, &end, 10);
    k.end = k.first + n;
    g_pokes->push_back(k);
    p = *end == ',' ? end + 1 : end;
    if (*end && *end != ',') break;
  }
  if (!g_pokes->empty()) nds_note("standin pokes: %zu", g_pokes->size());
}

void pokes(NdsInput&, u64 vblank) {
  if (!g_pokes) parse_pokes();
  for (Poke const& k : *g_pokes)
    if (vblank >= k.first && vblank < k.end) nds_mem_write(9, k.addr, &k.value, 4);
}

bool install() {
  bool any = false;
  for (u32 addr : {cart_standin_ryx_arm9::judge, cart_standin_km1_arm9::judge, cart_standin_km2_arm9::judge})
    any |= arm_set_hook(9, addr, count);
  nds_set_input_hook(pokes);
  return any;
}

[[maybe_unused]] bool const g_hooked = install();

}  // namespace
