// Texture packs under Mesa's software renderer (a private Xvfb when no
// display is set). Figures:
//   texpack_hash_ns_per_byte  the exact hash of a 512 x 512 256-colour
//                             texture, per byte hashed: median of 200
//   texpack_frame_us          the lookups of one cube frame as the renderer
//                             makes them (one per texture and palette, the
//                             exact hash with each), with a pack holding an
//                             exact, a shape and a tinted picture for its
//                             faces, the pictures loaded: median over 60
//                             frames, 5 times each
//   texpack_first_load_ms     the first lookup of a 1024 x 1024 picture
//                             of smooth colours after a folder change (read,
//                             PNG decoding, upload, mipmaps, glFinish):
//                             median of 15
#include "display/texpack.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cube_boot.h"
#include "display/display.h"
#include "display/gl.h"
#include "display/png.h"
#include "machine/audio.h"
#include "machine/nds.h"
#include "timing.h"
#include "video/gx.h"
#include "xvfb.h"

namespace {

std::string hex16(u64 v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

double hash_ns_per_byte() {
  Render3dJob job;
  job.tex.resize(kGxTexBytes);
  job.pal.resize(kGxPalBytes);
  std::mt19937 rng(1);
  for (u8& b : job.tex) b = static_cast<u8>(rng());
  for (u8& b : job.pal) b = static_cast<u8>(rng());
  u32 tp = 0x1000 | 6u << 20 | 6u << 23 | 4u << 26;
  double bytes = 16 + 512 * 512 + 256 * 2;
  std::vector<double> ns;
  u64 sink = 0;
  for (int i = 0; i < 200; ++i) {
    auto t0 = Clock::now();
    sink ^= texpack_hash(job, tp, static_cast<u32>(i & 7), true);
    ns.push_back(since_us(t0) * 1000.0 / bytes);
  }
  if (sink == 1) std::fprintf(stderr, "bench_texpack: %llu\n", static_cast<unsigned long long>(sink));
  return median(ns);
}

// The cube booted in this process: copies of the jobs of its first 60
// frames.
std::vector<Render3dJob> cube_jobs(std::string const& build) {
  std::vector<Render3dJob> jobs;
  if (!cube_boot(build, "/tmp/stagehand-bench-texpack", "bench_texpack")) return jobs;
  for (int f = 0; f < 61; ++f) {
    g_2d_on = true;
    if (!nds_run_frame()) break;
    audio_frame();
    if (gx_job().valid) jobs.push_back(gx_job());
  }
  return jobs;
}

int frame_lookups(Render3dJob const& job) {
  std::map<std::pair<u32, u32>, int> seen;
  int hits = 0;
  for (GxPoly const& p : job.polys) {
    if (((p.tex_param >> 26) & 7) == 0 || !seen.emplace(std::make_pair(p.tex_param, p.pltt_base), 0).second)
      continue;
    u32 tint;
    hits += texpack_lookup(job, p.tex_param, p.pltt_base, texpack_hash(job, p.tex_param, p.pltt_base, true),
                           &tint) > 0;
  }
  return hits;
}

double frame_us(std::vector<Render3dJob> const& jobs, std::string const& pack) {
  mkdir(pack.c_str(), 0755);
  std::vector<u8> white(16 * 16 * 4, 255);
  for (Render3dJob const& job : jobs)
    for (GxPoly const& p : job.polys) {
      u32 fmt = (p.tex_param >> 26) & 7;
      if (fmt != 1 && fmt != 3 && fmt != 5) continue;
      std::string name = hex16(texpack_hash(job, p.tex_param, p.pltt_base, fmt == 1));
      if (fmt != 1) name.insert(name.begin(), fmt == 3 ? 's' : 't');
      write_png_rgba(pack + "/" + name + ".png", 16, 16, white.data());
    }
  display_set_texture_packs({pack});
  int hits = 0;
  for (Render3dJob const& job : jobs) hits += frame_lookups(job);  // the pictures load
  std::vector<double> us;
  for (int round = 0; round < 5; ++round)
    for (Render3dJob const& job : jobs) {
      auto t0 = Clock::now();
      frame_lookups(job);
      us.push_back(since_us(t0));
    }
  if (hits == 0) std::fprintf(stderr, "bench_texpack: no picture was found\n");
  return median(us);
}

// A 1024 x 1024 RGBA PNG of smooth colours under a fine pattern (1.7 MB,
// as large as drawn pictures of that size get), compressed as picture
// editors do. A photograph's noise takes the decoder longer.
void write_hd_png(std::string const& path) {
  int const side = 1024;
  std::vector<u8> raw;
  for (int y = 0; y < side; ++y) {
    raw.push_back(0);
    for (int x = 0; x < side; ++x) {
      raw.push_back(static_cast<u8>(x / 4));
      raw.push_back(static_cast<u8>(y / 4));
      raw.push_back(static_cast<u8>((x ^ y) & 0xFF));
      raw.push_back(255);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<u8> z(size);
  compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  z.resize(size);
  std::vector<u8> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto be32 = [&png](u32 v) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<u8>(v >> s));
  };
  auto chunk = [&](char const* type, std::vector<u8> const& body) {
    be32(static_cast<u32>(body.size()));
    size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    be32(static_cast<u32>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
  };
  chunk("IHDR", {0, 0, 4, 0, 0, 0, 4, 0, 8, 6, 0, 0, 0});
  chunk("IDAT", z);
  chunk("IEND", {});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<char const*>(png.data()), static_cast<std::streamsize>(png.size()));
}

double first_load_ms(std::string const& pack) {
  mkdir(pack.c_str(), 0755);
  Render3dJob job;
  job.tex.assign(kGxTexBytes, 1);
  job.pal.assign(kGxPalBytes, 2);
  u32 tp = 6u << 20 | 6u << 23 | 7u << 26;
  u64 exact = texpack_hash(job, tp, 0, true);
  write_hd_png(pack + "/" + hex16(exact) + ".png");
  std::vector<double> ms;
  for (int i = 0; i < 15; ++i) {
    display_set_texture_packs({pack});
    gl::glFinish();
    auto t0 = Clock::now();
    int tex = texpack_lookup(job, tp, 0, exact, nullptr);
    gl::glFinish();
    ms.push_back(since_us(t0) / 1000.0);
    if (tex <= 0) return -1;
  }
  return median(ms);
}

}  // namespace

int main() {
  std::string build = STAGEHAND_BUILD_DIR;
  std::printf("texpack_hash_ns_per_byte: %.3f ns\n", hash_ns_per_byte());
  std::fflush(stdout);
  char const* display = std::getenv("DISPLAY");
  pid_t xvfb = display && *display ? -1 : start_xvfb();
  g_cfg.rom = "texpack.nds";
  if (!display_open(false)) {
    std::fprintf(stderr, "bench_texpack: no GL context (no DISPLAY, and no Xvfb to start)\n");
    stop_xvfb(xvfb);
    return 1;
  }
  std::string dir = "/tmp/stagehand-bench-texpack-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  double load = first_load_ms(dir + "/hd");
  std::vector<Render3dJob> jobs = cube_jobs(build);
  if (jobs.empty() || load < 0) {
    std::fprintf(stderr, "bench_texpack: %s\n",
                 jobs.empty() ? "the cube does not boot" : "the picture does not load");
    stop_xvfb(xvfb);
    return 1;
  }
  std::printf("texpack_frame_us: %.2f us\n", frame_us(jobs, dir + "/cube"));
  std::printf("texpack_first_load_ms: %.2f ms\n", load);
  std::fflush(stdout);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  stop_xvfb(xvfb);
  return 0;
}
