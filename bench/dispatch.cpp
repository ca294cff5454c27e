// Dispatch figures: lookups of main-module and overlay entries and misses
// over a 5,000-entry table; the CRC-32 beside zlib's.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "cpu/arm.h"
#include "machine/nds.h"

namespace {

// Gives the table entries an address to hold; the benchmark looks functions up but does not call
// them.
void body(ArmContext&) {}

double now_ns() {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main() {
  constexpr u32 kEntries = 5000;
  std::vector<ArmFunc> funcs9;
  // Addresses ascend in steps of 16, the last at 0x02013870, well below the overlay.
  for (u32 k = 0; k < kEntries; ++k) funcs9.push_back({0x02000000 + 16 * k, body});
  ArmSegment seg9{0x02000000, 16 * kEntries, 0, 0};
  ArmModule m9{"ARM9", 9, &seg9, 1, funcs9.data(), kEntries, nullptr, 0, -1, nullptr, nullptr, nullptr, 0};

  // one overlay of 256 functions of 64 bytes at 0x020A8000
  constexpr u32 kOv = 256;
  std::vector<ArmFunc> funcsov;
  std::vector<ArmExtent> ext;
  std::vector<u32> crcs;
  for (u32 k = 0; k < kOv; ++k) {
    u32 a = 0x020A8000 + 64 * k;
    // Fills each function with bytes that depend on k, so its neighbours differ. This must come
    // before the checksum below, which is taken over these bytes in main RAM.
    for (u32 b = 0; b < 64; ++b) g_main[(a & 0x3FFFFF) + b] = static_cast<u8>(b * 7 + k);
    funcsov.push_back({a, body});
    ext.push_back({a, 64});
    crcs.push_back(nds_crc32(g_main + (a & 0x3FFFFF), 64, 0));
  }
  ArmSegment segov{0x020A8000, 64 * kOv, 0, 2};
  // Holds plain pointers into the vectors, so they are filled completely first and must not grow
  // afterwards.
  ArmModule ov{"ARM9_OV0", 9, &segov,     1,           funcsov.data(), kOv, nullptr,
               0,          0, ext.data(), crcs.data(), nullptr,        0};
  ArmModule const* list[] = {&m9, &ov};
  arm_set_module_list(list, 2);
  arm_activate(&m9);

  // Counts the hits, so the compiler cannot drop the lookups as unused.
  u32 sink = 0;
  constexpr int kN = 2000000;
  u32 x = 12345;
  double t0 = now_ns();
  for (int n = 0; n < kN; ++n) {
    // A cheap generator that wraps at 32 bits; it scatters the lookups over the table instead of
    // walking it in order.
    x = x * 1664525 + 1013904223;
    sink += arm_lookup(9, 0x02000000 + 16 * (x % kEntries)) != nullptr;
  }
  double main_ns = (now_ns() - t0) / kN;

  t0 = now_ns();
  for (int n = 0; n < kN; ++n) {
    x = x * 1664525 + 1013904223;
    // The range runs from 0x02200000 to 0x02261A7C, above both modules, so no lookup finds an
    // entry.
    sink += arm_lookup(9, 0x02200000 + 4 * (x % 100000)) != nullptr;
  }
  double miss_ns = (now_ns() - t0) / kN;

  constexpr int kOvN = 200000;
  t0 = now_ns();
  for (int n = 0; n < kOvN; ++n) {
    u32 a = 0x020A8000 + 64 * (static_cast<u32>(n) % kOv);
    // Stores the value just read, so the contents still match the recorded checksum. Offset 60
    // lies inside the 64-byte function, and the load and store are part of the time measured.
    nds9::st8(a + 60, nds9::ld8(a + 60));  // a write into the area marks the page
    sink += arm_lookup(9, a) != nullptr;
  }
  double ov_ns = (now_ns() - t0) / kOvN;

  std::vector<u8> buf(64 << 20);
  for (size_t k = 0; k < buf.size(); ++k) buf[k] = static_cast<u8>(k * 31);
  t0 = now_ns();
  u32 c1 = nds_crc32(buf.data(), buf.size(), 0);
  // Decimal megabytes per second: the 67,108,864 bytes in 10 ms would be about 6,711.
  double ours = buf.size() / ((now_ns() - t0) / 1e9) / 1e6;
  t0 = now_ns();
  u32 c2 = static_cast<u32>(crc32(0, buf.data(), static_cast<uInt>(buf.size())));
  double theirs = buf.size() / ((now_ns() - t0) / 1e9) / 1e6;
  // Compares the two checksums over the same buffer, and by using both results keeps the timed
  // calls from being optimised away.
  if (c1 != c2 || sink == 0) std::fprintf(stderr, "mismatch\n");

  std::printf("lookup_main_ns: %.1f ns\n", main_ns);
  std::printf("lookup_overlay_ns: %.1f ns\n", ov_ns);
  std::printf("lookup_miss_ns: %.1f ns\n", miss_ns);
  std::printf("crc32_mb_s: %.0f MB/s\n", ours);
  std::printf("zlib_crc32_mb_s: %.0f MB/s\n", theirs);
  return 0;
}
