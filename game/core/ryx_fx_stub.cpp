// Stand-in for the combo effects until they are built.
#include "ryx_fx.h"

namespace ryx {

EffectSettings& effects() {
  static EffectSettings s;
  return s;
}

void fx_options() {}
void fx_judged(int grade, int number) {}
void fx_frame(u64 vblank) {}

}  // namespace ryx
