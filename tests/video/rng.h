// The tests' random numbers: a xorshift generator, seeded by the test so
// that every run draws the same sequence.
#pragma once

#include "cpu/arm.h"

struct Rng {
  u64 s;
  u64 next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  u32 bits(int n) { return static_cast<u32>(next() >> (64 - n)); }
};
