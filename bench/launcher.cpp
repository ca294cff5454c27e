// The launcher's figures:
//   menu_music_decode_ms     a 60 s stereo menu stream found in a dump's sound
//                            archive and decoded (median of 9 loads)
//   launcher_first_frame_ms  from starting the launcher to its first frame,
//                            seen as the screenshot of frame 1 (median of 5
//                            starts, under Xvfb; one is started when there is
//                            no DISPLAY)
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rom_music.h"
#include "xvfb.h"

// Builds its own test input, so no real game file is needed: a noise stream is wrapped in a sound
// archive, that in a cartridge image, and the image is written to a temporary folder. The menu
// stream is then loaded from that file repeatedly under a steady clock. The same folder is next
// given to the launcher as its data directory, and each start is timed by polling for the
// screenshot. The image must therefore be on disk before either measurement, and the first failure
// ends the program with status 1.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; for 9 values it
// returns index 4, the middle one.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Stores little-endian and drops bits above 16. The two bytes must already exist, since indexing
// does not grow the vector.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

void append(std::vector<uint8_t>& b, std::vector<uint8_t> const& more) {
  b.insert(b.end(), more.begin(), more.end());
}

// A stream of seconds of stereo IMA-ADPCM noise at rate, in blocks of 2048
// samples.
std::vector<uint8_t> stream(int seconds, int rate) {
  uint32_t const block_samples = 2048, block_length = 4 + block_samples / 2;
  // For 60 s at 32768 Hz this is 1,966,080 samples, exactly 960 blocks, so the last block is full.
  // A total of 5000 would give 3 blocks, the last with 904 samples in 456 bytes.
  uint32_t total = static_cast<uint32_t>(seconds) * static_cast<uint32_t>(rate);
  uint32_t blocks = (total + block_samples - 1) / block_samples;
  uint32_t last_samples = total - (blocks - 1) * block_samples;
  std::vector<uint8_t> s(0x68);
  std::copy_n("STRM", 4, s.begin());
  s[0x18] = 2;  // IMA-ADPCM
  s[0x19] = 1;
  s[0x1A] = 2;
  put16(s, 0x1C, static_cast<uint32_t>(rate));
  put32(s, 0x24, total);
  put32(s, 0x28, 0x68);
  put32(s, 0x2C, blocks);
  put32(s, 0x30, block_length);
  put32(s, 0x34, block_samples);
  put32(s, 0x38, 4 + (last_samples + 1) / 2);
  put32(s, 0x3C, last_samples);
  // The fixed seed makes the stream identical on every run, so timings compare like with like.
  uint32_t noise = 12345;
  for (uint32_t b = 0; b < blocks; ++b) {
    uint32_t length = b + 1 == blocks ? 4 + (last_samples + 1) / 2 : block_length;
    // Each block is stored whole for one channel, then for the other.
    for (int c = 0; c < 2; ++c) {
      std::vector<uint8_t> blk(length);
      // The 4-byte block header is the starting sample, left at 0, and the starting step index,
      // here 20; two samples per byte follow.
      put16(blk, 2, 20);
      for (uint32_t i = 4; i < length; ++i) {
        noise = noise * 1103515245 + 12345;
        blk[i] = static_cast<uint8_t>(noise >> 16);
      }
      append(s, blk);
    }
  }
  return s;
}

// A dump whose data/sound_data.sdat holds the stream as STRM_MENU_A.
std::vector<uint8_t> dump(std::vector<uint8_t> const& strm) {
  std::vector<uint8_t> symb(0x34), info(0x34), fat(12 + 16), sdat(0x40);
  std::copy_n("SYMB", 4, symb.begin());
  put32(symb, 0x24, 0x28);
  put32(symb, 0x28, 1);
  // Offsets inside this block count from its own start, whereas those in the archive header and
  // file table count from the start of the archive.
  put32(symb, 0x2C, 0x34);  // the name, right after
  append(symb, {'S', 'T', 'R', 'M', '_', 'M', 'E', 'N', 'U', '_', 'A', 0});
  std::copy_n("INFO", 4, info.begin());
  put32(info, 0x24, 0x28);
  put32(info, 0x28, 1);
  put32(info, 0x2C, 0x30);  // the record: file id 0
  std::copy_n("FAT ", 4, fat.begin());
  put32(fat, 8, 1);
  uint32_t symb_at = 0x40, info_at = symb_at + static_cast<uint32_t>(symb.size());
  uint32_t fat_at = info_at + static_cast<uint32_t>(info.size()),
           file_at = fat_at + static_cast<uint32_t>(fat.size());
  // With the 12-byte name the blocks start at 0x40, 0x80 and 0xB4, which puts the stream at 0xD0.
  put32(fat, 12, file_at);
  put32(fat, 16, static_cast<uint32_t>(strm.size()));
  std::copy_n("SDAT", 4, sdat.begin());
  put16(sdat, 0x0E, 4);
  put32(sdat, 0x10, symb_at);
  put32(sdat, 0x14, static_cast<uint32_t>(symb.size()));
  put32(sdat, 0x18, info_at);
  put32(sdat, 0x1C, static_cast<uint32_t>(info.size()));
  put32(sdat, 0x20, fat_at);
  put32(sdat, 0x24, static_cast<uint32_t>(fat.size()));
  append(sdat, symb);
  append(sdat, info);
  append(sdat, fat);
  append(sdat, strm);

  // the root holds "data", which holds the archive (file id 0)
  std::vector<uint8_t> root = {0x84, 'd', 'a', 't', 'a', 0x01, 0xF0, 0};
  std::vector<uint8_t> data = {15,  's', 'o', 'u', 'n', 'd', '_', 'd', 'a',
                               't', 'a', '.', 's', 'd', 'a', 't', 0};
  // Two 8-byte directory records: the root, with the directory count 2, and "data", whose parent
  // is 0xF000. Their name lists follow at 16 and 24.
  std::vector<uint8_t> fnt(16);
  put32(fnt, 0, 16);
  put16(fnt, 6, 2);
  put32(fnt, 8, 16 + static_cast<uint32_t>(root.size()));
  put16(fnt, 14, 0xF000);
  append(fnt, root);
  append(fnt, data);

  std::vector<uint8_t> rom(0x200);
  std::copy_n("VLVE", 4, rom.begin() + 0x0C);
  uint32_t fnt_at = 0x200, fat_table_at = fnt_at + static_cast<uint32_t>(fnt.size());
  // Rounds up to a 512-byte boundary past the 8-byte file table: the table at 0x229 puts the
  // archive at 0x400.
  uint32_t sdat_at = (fat_table_at + 8 + 0x1FF) & ~0x1FFu;
  put32(rom, 0x40, fnt_at);
  put32(rom, 0x44, static_cast<uint32_t>(fnt.size()));
  put32(rom, 0x48, fat_table_at);
  put32(rom, 0x4C, 8);
  append(rom, fnt);
  std::vector<uint8_t> entry(8);
  put32(entry, 0, sdat_at);
  put32(entry, 4, sdat_at + static_cast<uint32_t>(sdat.size()));
  append(rom, entry);
  // Only ever grows the image, filling the gap with zeros.
  rom.resize(sdat_at);
  append(rom, sdat);
  return rom;
}

bool write_file(std::string const& path, std::vector<uint8_t> const& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first so that the file is closed even after a short write, and because buffered
  // data may fail only then.
  return std::fclose(f) == 0 && ok;
}

// Milliseconds from starting the launcher to the screenshot of its first
// frame; negative when it did not come.
double first_frame(std::string const& dir) {
  std::string shot = dir + "/first.bmp";
  // A screenshot left by the previous start would end the wait at once.
  std::remove(shot.c_str());
  std::string exe = std::string(STAGEHAND_BUILD_DIR) + "/bin/launcher";
  std::vector<std::string> args = {exe, "--data", dir, "--shot", shot, "--shot-frame", "1"};
  std::vector<char*> argv;
  // These pointers refer into args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Clock::time_point t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  double ms = -1;
  struct stat st;
  for (;;) {
    if (stat(shot.c_str(), &st) == 0) {
      ms = ms_since(t0);
      break;
    }
    int status;
    // The launcher may write the picture and exit between the check above and this one, so the
    // file is looked for again before reporting failure.
    if (waitpid(pid, &status, WNOHANG) == pid) return stat(shot.c_str(), &st) == 0 ? ms_since(t0) : -1;
    usleep(200);
  }
  int status;
  // Waits for the launcher to exit, outside the measured time, so that successive starts do not
  // overlap.
  waitpid(pid, &status, 0);
  return ms;
}

}  // namespace

int main() {
  std::string dir = "/tmp/stagehand-bench-launcher";
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/menu.nds";
  if (!write_file(path, dump(stream(60, 32768)))) {
    std::fprintf(stderr, "bench_launcher: cannot write %s\n", path.c_str());
    return 1;
  }
  std::vector<double> decode;
  for (int i = 0; i < 9; ++i) {
    RomMusic music;
    std::string error;
    Clock::time_point t0 = Clock::now();
    if (!rom_music_load(path, "STRM_MENU_A", music, &error)) {
      std::fprintf(stderr, "bench_launcher: the stream does not load: %s\n", error.c_str());
      return 1;
    }
    decode.push_back(ms_since(t0));
  }
  std::printf("menu_music_decode_ms: %.2f ms\n", median(decode));

  pid_t xvfb = -1;
  char const* display = std::getenv("DISPLAY");
  if (!display || !*display) xvfb = start_xvfb();
  std::vector<double> start;
  for (int i = 0; i < 5; ++i) {
    double ms = first_frame(dir);
    if (ms < 0) {
      std::fprintf(stderr, "bench_launcher: the launcher drew no first frame\n");
      // The test matters: xvfb stays -1 when an existing display is used, and kill with -1 signals
      // every process it may.
      if (xvfb > 0) kill(xvfb, SIGTERM);
      return 1;
    }
    start.push_back(ms);
  }
  if (xvfb > 0) kill(xvfb, SIGTERM);
  std::printf("launcher_first_frame_ms: %.1f ms\n", median(start));
  return 0;
}
