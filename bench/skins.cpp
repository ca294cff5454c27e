// The import of a complete 40-picture @2x osu! skin from an .osk archive
// into a skins folder (skin_import_ms, the median of 5), and the Lanczos
// resampler's output rate enlarging and shrinking a picture
// (lanczos_mpix_per_s).
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "../tests/game/skins/skin_fixture.h"
#include "game/skins/ryx_skin_osu.h"
#include "machine/config.h"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
  skintest::TempDir tmp;
  g_cfg.rom = (tmp / "game.nds").string();
  skintest::write_bytes(tmp / "Bench Skin.osk", skintest::full_skin_osk("Bench Skin"));
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    std::string message;
    double const t0 = now_ms();
    std::string const name = ryx::import_skin((tmp / "Bench Skin.osk").string(), message);
    runs.push_back(now_ms() - t0);
    if (name.empty()) {
      std::fprintf(stderr, "import failed: %s\n", message.c_str());
      return 1;
    }
  }
  std::sort(runs.begin(), runs.end());
  std::printf("skin_import_ms: %.0f ms\n", runs[2]);

  ryx::Img const src = skintest::disc(512, 240, 100, 0.9f, 0.5f, 0.2f);
  double pixels = 0;
  double const t0 = now_ms();
  int rounds = 0;
  while (now_ms() - t0 < 1000 || rounds < 3) {
    ryx::Img const big = ryx::resize(src, 1024, 1024);
    ryx::Img const small = ryx::resize(big, 243, 243);
    pixels += double(big.w) * big.h + double(small.w) * small.h;
    ++rounds;
  }
  std::printf("lanczos_mpix_per_s: %.1f Mpix/s\n", pixels / 1e6 / ((now_ms() - t0) / 1000));
  return 0;
}
