// The ARM9's divider and square-root unit. Operands and results live in the
// ARM9's register file; results are ready at once, so the busy bits never
// read as set.
#include <cstdint>

#include "mmio.h"
#include "system.h"

namespace {

u64 reg64(unsigned addr) { return io_reg(9, addr) | static_cast<u64>(io_reg(9, addr + 4)) << 32; }
void set_reg64(unsigned addr, u64 v) {
  io_set(9, addr, static_cast<u32>(v));
  io_set(9, addr + 4, static_cast<u32>(v >> 32));
}

void divide() {
  unsigned mode = io_reg16(9, 0x04000280) & 3u;
  u64 numerator = reg64(0x04000290), denominator = reg64(0x04000298);
  i64 q, r;
  if (mode == 0) {
    i32 n = static_cast<i32>(numerator), d = static_cast<i32>(denominator);
    if (d == 0) {
      // the low word is +1 or -1 against the numerator's sign, the high word its opposite
      q = n < 0 ? static_cast<i64>(0xFFFFFFFF00000001ull) : 0x00000000FFFFFFFFll;
      r = n;
    } else if (n == INT32_MIN && d == -1) {
      q = 0x80000000ll;
      r = 0;
    } else {
      q = n / d;
      r = n % d;
    }
  } else {
    i64 n = static_cast<i64>(numerator);
    i64 d = mode == 2 ? static_cast<i64>(denominator) : static_cast<i32>(denominator);
    if (d == 0) {
      q = n < 0 ? 1 : -1;
      r = n;
    } else if (n == INT64_MIN && d == -1) {
      q = INT64_MIN;
      r = 0;
    } else {
      q = n / d;
      r = n % d;
    }
  }
  set_reg64(0x040002A0, static_cast<u64>(q));
  set_reg64(0x040002A8, static_cast<u64>(r));
  // divide by zero is flagged from the whole 64-bit denominator in every mode
  io_set16(9, 0x04000280, static_cast<u16>(mode | (denominator == 0 ? 0x4000u : 0)));
}

void square_root() {
  u16 control = io_reg16(9, 0x040002B0);
  u64 x = reg64(0x040002B8);
  if (!(control & 1)) x &= 0xFFFFFFFFu;
  u64 res = 0, bit = 1ull << 62;
  while (bit > x) bit >>= 2;
  for (; bit; bit >>= 2) {
    if (x >= res + bit) {
      x -= res + bit;
      res = (res >> 1) + bit;
    } else {
      res >>= 1;
    }
  }
  io_set(9, 0x040002B4, static_cast<u32>(res));
  io_set16(9, 0x040002B0, control & 1u);
}

}  // namespace

void math_write(unsigned addr) {
  if (addr < 0x040002B0u)
    divide();
  else
    square_root();
}
