// The import of a custom ROM of 64 MiB with three changed files against
// the user's cartridge of the same size (customs_import_ms), and loading
// a catalogue of 500 customs (customs_catalogue_ms); medians of 5.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../tests/game/customs/cart_fixture.h"
#include "game/customs/ryx_customs_inner.h"
#include "machine/config.h"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Creates missing parent folders first. The stream is a temporary, so the file is flushed and
// closed by the end of the statement, before anything reads it.
void write_text(std::string const& path, std::string const& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void write_file(std::string const& path, customs_test::Bytes const& bytes) {
  write_text(path, std::string(bytes.begin(), bytes.end()));
}

// Sorts its own copy and needs at least one run; with five it returns the third smallest.
double median(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/stagehand-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string const root = std::string(tmpl) + "/";
  std::string const folder = root + "customs";
  // Keeps the customs inside the temporary directory; set before the first import.
  g_cfg.ports["customs-dir"] = folder;

  customs_test::Cart cart = customs_test::game_cart();
  customs_test::Bytes big(63u << 20);
  // The multiplication comes before the shift, and the cast keeps bits 24 to 31 of the product:
  // index 1 gives 0x9E, index 2 gives 0x3C. Neighbouring bytes thus differ without a random
  // generator.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<u8>(i * 2654435761u >> 24);
  cart.files["data/sound_data.sdat"] = big;
  cart.pad_to = 64u << 20;
  g_cfg.rom = root + "game.nds";
  // Written before the changes below, because the same cart object builds both images. They then
  // share everything but the three replaced files.
  write_file(g_cfg.rom, cart.build());
  cart.files["data/seq/SS05_hard.seq_"] = customs_test::Bytes(40000, 0x5A);
  cart.files["data/seq/SS05_easy.seq_"] = customs_test::Bytes(9000, 0x5B);
  cart.files["data/3d/marker.ntft"] = customs_test::Bytes(300, 0x5C);
  std::string const rom = root + "FG_SS05_Bench.nds";
  write_file(rom, cart.build());

  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    double const t0 = now_ms();
    std::string const message = ryx::customs_import(rom);
    runs.push_back(now_ms() - t0);
    // Checked after the clock has stopped. An import that found another number of changes would
    // time different work, so it ends the benchmark.
    if (message.find("(3 files)") == std::string::npos) {
      std::fprintf(stderr, "import failed: %s\n", message.c_str());
      return 1;
    }
  }
  std::printf("customs_import_ms: %.0f ms\n", median(runs));

  // Clears out the imported custom, which would otherwise be counted beside the 500 written next.
  std::filesystem::remove_all(folder);
  for (int i = 0; i < 500; ++i) {
    std::string id = "SS05_Custom_" + std::to_string(i);
    // Each custom has its own folder holding just this ini; the files it names are not created.
    // stage_index cycles through 0 to 18, so custom 20 gets 1.
    write_text(folder + "/" + id + "/custom.ini",
               "title=Custom " + std::to_string(i) + "\nartist=Someone\nstage=SS05\nstage_index=" +
                   std::to_string(i % 19) + "\nreplaces=SS05\nimported_from=/home/x/" + id +
                   ".nds\nfile=data/seq/SS05_hard.seq_\nfile=data/seq/SS05_easy.seq_\n"
                   "art=art.png\npreview_custom=preview.wav\ndifficulties=eh\n");
  }
  // The import times must not enter the catalogue's median.
  runs.clear();
  for (int i = 0; i < 5; ++i) {
    double const t0 = now_ms();
    ryx::reload_catalog();
    runs.push_back(now_ms() - t0);
  }
  // Exactly 500 after five reloads also shows that a reload replaces the list and does not append
  // to it.
  if (ryx::customs().size() != 500) {
    std::fprintf(stderr, "%zu customs listed\n", ryx::customs().size());
    return 1;
  }
  std::printf("customs_catalogue_ms: %.1f ms\n", median(runs));
  std::filesystem::remove_all(root);
  return 0;
}
