// The cube test cartridge booted in a benchmark's own process, for figures
// taken from its frame jobs.
#pragma once

#include <sys/stat.h>

#include <string>

#include "machine/audio.h"
#include "machine/nds.h"

// Boots build/cart/cube.nds (its output in out) with silent audio; false
// when it does not boot. Frames then run with nds_run_frame.
inline bool cube_boot(std::string const& build, std::string const& out, char const* who) {
  std::string rom = build + "/cart/cube.nds";
  mkdir(out.c_str(), 0755);
  char const* args[] = {who, rom.c_str(), "--no-dump", "--out", out.c_str()};
  NdsCommandLine cl;
  return nds_parse_args(5, const_cast<char**>(args), cl) == 0 && nds_boot(cl.cfg) && audio_open(false, "");
}
