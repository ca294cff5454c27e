// Weak stand-ins for the geometry engine's entry points, which the display
// clock and the I/O dispatch call, for builds without the 3D engine. Its
// own definitions replace these at link time.
#include "machine/nds.h"

#define WEAK __attribute__((weak))

WEAK void gx_reset() {}
WEAK void gx_vblank() {}
WEAK void gx_line() {}
WEAK void gx_render_start() {}
WEAK u32 gx_read(u32 addr, int size) {
  nds_once("3d", 0, "3D: no geometry engine in this build (read of %08X)", addr);
  return 0;
}
WEAK void gx_write(u32 addr, u32 value, int size) {
  nds_once("3d", 0, "3D: no geometry engine in this build (write to %08X)", addr);
}
