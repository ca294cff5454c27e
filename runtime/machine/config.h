// The run configuration and the command line that fills it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cpu/arm.h"

enum NdsLayout : i32 { kLayoutStacked = 0, kLayoutSide = 1, kLayoutTop = 2, kLayoutBottom = 3 };

struct NdsConfig {
  std::string rom;
  std::string out = "build/run";
  std::string save;
  u32 save_size = 8192;
  u8 save_size_given = 0;  // --save-size was given: the chip has that size whatever the file's
  u64 vblanks = 0;
  u8 trace = 0;
  u8 dump = 1;
  i32 calls = 0;
  u32 break_addr = 0;
  i32 break_cpu = 9;
  u32 watch_addr = 0;
  u32 watch_len = 0;
  std::string input;
  i32 ticks9 = 16;
  i32 ticks7 = 24;
  u8 window = 0;
  i32 scale = 0;
  u8 fullscreen = 0;
  i32 fps = 0;
  i32 layout = kLayoutStacked;
  u8 low_latency = 0;
  i32 filter = 0;
  i32 vsync = 0;
  std::string title;
  double audio_latency = 3.0;
  std::vector<u64> shots;
  u64 shot_every = 0;
  std::map<std::string, std::string> ports;
  std::vector<std::pair<std::string, std::string>> replace_files;
};

extern NdsConfig g_cfg;
extern bool g_2d_on;

using NdsConfigHook = void (*)(NdsConfig&);
void nds_set_config_hook(NdsConfigHook fn);
NdsConfigHook nds_config_hook();

// Options outside NdsConfig, only for audio_open.
struct NdsCommandLine {
  NdsConfig cfg;
  bool mute = false;
  std::string wav;
};
// Parses argv into cl. Returns 0 on success, otherwise prints the message
// to standard error and returns the exit code (2).
int nds_parse_args(int argc, char** argv, NdsCommandLine& cl);
// The runner: parse, hook, boot, frame loop; returns only on failure (2).
int nds_main(int argc, char** argv);
