// The test build's settings of the achievements module: the server host
// and a byte of main RAM set at a chosen VBlank.
#include <cstdlib>

#include "ryx_ra_module.h"

#ifdef RYX_RA_TEST_HOOKS
#include <rcheevos/rc_api_request.h>

#include "cpu/mem.h"
#include "game/core/games.h"
#include "machine/config.h"
#endif

namespace ryx::ra {

#ifdef RYX_RA_TEST_HOOKS
namespace {

struct TestByte {
  bool on = false;
  u32 address = 0;
  u8 value = 0;
  u64 vblank = 0;
};
TestByte g_test_byte;

}  // namespace

void init_test_hooks() {
  if (char const* host = std::getenv("STAGEHAND_RA_HOST"); host && *host) rc_api_set_host(host);
  g_test_byte = TestByte{};
  auto it = g_cfg.ports.find("ra-test-byte");
  if (it == g_cfg.ports.end()) return;
  char* end = nullptr;
  char const* s = it->second.c_str();
  g_test_byte.address = static_cast<u32>(std::strtoul(s, &end, 0));
  if (*end == ':') g_test_byte.value = static_cast<u8>(std::strtoul(end + 1, &end, 0));
  if (*end == '@') g_test_byte.vblank = std::strtoull(end + 1, &end, 0);
  g_test_byte.on = *end == 0 && in_main_ram(g_test_byte.address);
}

void test_frame(u64 vblank) {
  if (g_test_byte.on && vblank == g_test_byte.vblank)
    g_main[g_test_byte.address - kMainRamStart] = g_test_byte.value;
}
#else
void init_test_hooks() {}
void test_frame(u64) {}
#endif

}  // namespace ryx::ra
