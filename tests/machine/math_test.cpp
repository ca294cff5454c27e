// The maths unit through the ARM9's registers: the divider against 128-bit
// arithmetic and the hardware's divide-by-zero results, the square root at
// n squared and n squared minus 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "io_machine.h"

using io_machine::rd;
using io_machine::wr;

namespace {

// Runs the divider and the square root unit by writing their registers as the ARM9 would and
// reading the results straight back, without waiting on a busy bit. Quotients and remainders are
// checked against reference, which computes in 128 bits, or against a fixed table where the
// divisor is 0. Roots are checked where the integer result changes. The fixture resets the machine
// before each test, and the random generators have fixed seeds, so a failure repeats.
struct Math : io_machine::Test {};

struct Result {
  u64 quotient, remainder;
  u16 divcnt;
};

// Sets the mode and both 64-bit operands, low word first, whatever the mode, so that unused high
// words hold known values. DIVCNT is read last, after the results.
Result divide(unsigned mode, u64 n, u64 d) {
  wr(9, 0x04000280, mode, 4);
  wr(9, 0x04000290, static_cast<u32>(n), 4);
  wr(9, 0x04000294, static_cast<u32>(n >> 32), 4);
  wr(9, 0x04000298, static_cast<u32>(d), 4);
  wr(9, 0x0400029C, static_cast<u32>(d >> 32), 4);
  auto r64 = [](u32 a) { return rd(9, a, 4) | static_cast<u64>(rd(9, a + 4, 4)) << 32; };
  return {r64(0x040002A0), r64(0x040002A8), static_cast<u16>(rd(9, 0x04000280, 2))};
}

// The quotient and remainder of a divisor that is not 0, in 128 bits and
// cut to 64 (which is where INT_MIN / -1 lands).
Result reference(unsigned mode, u64 n, u64 d) {
  __int128 num, den;
  if (mode == 0) {
    // Mode 0 takes both operands from the low words as signed numbers, and the results are
    // sign-extended to 64 bits: -100 / 7 gives -14, read as 0xFFFFFFFFFFFFFFF2, and remainder -2.
    num = static_cast<i32>(n);
    den = static_cast<i32>(d);
  } else {
    num = static_cast<i64>(n);
    // Only mode 2 has a 64-bit divisor; modes 1 and 3 sign-extend its low word.
    den = mode == 2 ? static_cast<i64>(d) : static_cast<i64>(static_cast<i32>(d));
  }
  return {static_cast<u64>(num / den), static_cast<u64>(num % den),
          static_cast<u16>(mode | (d == 0 ? 0x4000 : 0))};
}

void expect_result(Result const& got, Result const& want) {
  EXPECT_EQ(got.quotient, want.quotient);
  EXPECT_EQ(got.remainder, want.remainder);
  EXPECT_EQ(got.divcnt, want.divcnt) << "DIVCNT: the mode, bit 14 for a 64-bit denominator of 0, never busy";
}

TEST_F(Math, DividerMatches128BitArithmetic) {
  constexpr u64 kMin64 = 0x8000000000000000ull, kMinus1 = ~0ull;
  struct Case {
    unsigned mode;
    u64 n, d;
  } const cases[] = {
      {0, 100, 7},
      {0, static_cast<u64>(-100), 7},
      {0, 100, static_cast<u64>(-7)},
      {0, 0x80000000, 0xFFFFFFFF},            // INT_MIN / -1
      {0, 0x123456789ABCDEF0, 0x1000000003},  // only the low words count
      {1, 0x7FFFFFFFFFFFFFFF, 3},
      {1, kMin64, kMinus1},                  // INT64_MIN / -1 with a sign-extended divisor
      {1, kMin64, 0x00000000FFFFFFFF},       // the same: the low word is -1
      {1, 0x123456789, 0xFFFFFFFF00000005},  // the high word of the denominator is not read
      {3, static_cast<u64>(-1000000000000), 7},
      {2, kMin64, kMinus1},
      {2, 0x123456789ABCDEF, 0x100000000},
      {2, static_cast<u64>(-5), 0x7FFFFFFFFFFFFFFF},
  };
  for (auto const& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << std::hex << ", " << k.n << " / " << k.d);
    expect_result(divide(k.mode, k.n, k.d), reference(k.mode, k.n, k.d));
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 3000; ++i) {
    unsigned mode = static_cast<unsigned>(rng() % 4);
    // The random shifts spread the operands over all magnitudes, so small divisors and small
    // numerators turn up as well; the lines below negate about half of each.
    u64 n = rng() >> (rng() % 64), d = rng() >> (rng() % 64);
    if (rng() & 1) n = ~n + 1;
    if (rng() & 1) d = ~d + 1;
    // A divisor counts as 0 by the bits its mode reads: 0x100000000 is 0 in modes 0, 1 and 3 but
    // not in mode 2. The reference cannot divide by it.
    if (mode == 2 ? d == 0 : static_cast<u32>(d) == 0) continue;  // the table below
    SCOPED_TRACE(testing::Message() << "mode " << mode << std::hex << ", " << n << " / " << d);
    expect_result(divide(mode, n, d), reference(mode, n, d));
    // Ends at the first mismatch, so one fault does not print thousands of failures.
    if (HasFailure()) return;
  }
}

TEST_F(Math, DivideByZero) {
  struct Case {
    unsigned mode;
    u64 n, d;
    // The remainder is the numerator, and the quotient is -1 for a numerator of 0 or more and 1
    // for a negative one. In mode 0 the quotient's high word is inverted, so 5 gives
    // 0x00000000FFFFFFFF instead of all ones. Bit 14 looks at all 64 bits of the divisor, even in
    // modes that divide by the low word alone.
    Result want;
  } const cases[] = {
      {0, 5, 0, {0x00000000FFFFFFFF, 5, 0x4000}},
      {0, static_cast<u64>(-5), 0, {0xFFFFFFFF00000001, static_cast<u64>(-5), 0x4000}},
      {0, 0, 0, {0x00000000FFFFFFFF, 0, 0x4000}},
      {0,
       0xFFFFFFF9,
       0x100000000,
       {0xFFFFFFFF00000001, static_cast<u64>(-7), 0}},  // low word 0: bit 14 clear
      {1, 5, 0, {~0ull, 5, 0x4001}},
      {1, static_cast<u64>(-5), 0, {1, static_cast<u64>(-5), 0x4001}},
      {1, 7, 0x100000000, {~0ull, 7, 0x0001}},
      {3, static_cast<u64>(-9), 0x200000000, {1, static_cast<u64>(-9), 0x0003}},
      {2, 0x123456789, 0, {~0ull, 0x123456789, 0x4002}},
      {2, 0x8000000000000000, 0, {1, 0x8000000000000000, 0x4002}},
  };
  for (auto const& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << std::hex << ", " << k.n << " / " << k.d);
    expect_result(divide(k.mode, k.n, k.d), k.want);
  }
}

u32 square_root(bool wide, u64 x) {
  wr(9, 0x040002B0, wide ? 0xFFFF : 0x8000, 2);  // other bits are not kept
  wr(9, 0x040002B8, static_cast<u32>(x), 4);
  wr(9, 0x040002BC, static_cast<u32>(x >> 32), 4);
  // Of the value written only the mode bit reads back: 0xFFFF gives 1 and 0x8000 gives 0, so bit
  // 15 is clear too.
  EXPECT_EQ(rd(9, 0x040002B0, 2), wide ? 1u : 0u);
  return rd(9, 0x040002B4, 4);
}

TEST_F(Math, SquareRootAtSquaresAndJustBelow) {
  std::vector<u64> roots = {1,      2,      3,       15,         16,         255,       256,
                            0xB504, 0xFFFF, 0x10000, 0xB504F333, 0xFFFFFFFE, 0xFFFFFFFF};
  std::mt19937_64 rng(3);
  // The shift leaves at most 32 bits, so n * n fits in 64. The minimum of 1 keeps n * n - 1 from
  // wrapping below 0.
  for (int i = 0; i < 200; ++i) roots.push_back(std::max<u64>(1, rng() >> (32 + rng() % 32)));
  for (u64 n : roots) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    EXPECT_EQ(square_root(true, n * n), n);
    // One below a square the root must drop to n - 1. Near 0xFFFFFFFF squared this needs all 64
    // bits, more than a double's 53-bit mantissa can hold.
    EXPECT_EQ(square_root(true, n * n - 1), n - 1);
    // Up to 0xFFFF the square fits in the low word (0xFFFF squared is 0xFFFE0001), so the OR
    // leaves the filler in the high word untouched.
    if (n <= 0xFFFF) {
      // 32-bit mode reads only the low word of the parameter
      EXPECT_EQ(square_root(false, 0xDEADBEEF00000000ull | (n * n)), n);
      EXPECT_EQ(square_root(false, 0xDEADBEEF00000000ull | (n * n - 1)), n - 1);
    }
  }
  EXPECT_EQ(square_root(true, 0), 0u);
  EXPECT_EQ(square_root(true, ~0ull), 0xFFFFFFFFu);
  EXPECT_EQ(square_root(false, ~0ull), 0xFFFFu);
  // With only high bits set, 32-bit mode sees a parameter of 0.
  EXPECT_EQ(square_root(false, 0xFFFFFFFF00000000ull), 0u);
}

}  // namespace
