// ARM-state instruction cases of the interpreter on both CPUs: data
// processing with every shifter form and its carry, multiplies, the ARM9's
// saturating arithmetic and DSP multiplies, single and block transfers
// (with the CPUs' differences), status registers, SWI and CP15. Expected
// values follow the ARM architecture's rules; the cases that do not depend
// on the DS were also checked against qemu-arm's ARM946 model.
#include "interp_harness.h"

namespace {

using interp_test::Case;
using interp_test::run_table;

// Runs encoded ARM instructions through the interpreter and compares the machine with the state
// expected afterwards. A case gives its text, its code words, the starting state and the expected
// state; registers, flags and memory words are written in hexadecimal, and a 9 or 7 after them
// picks the CPU. Most tests are such tables passed to run_table, after the fixture has reset the
// machine. The two TCM tests also change CP15 settings and put the placement back at their end,
// and the watched-store test drives arm_interpret itself.
struct InterpArm : ::testing::Test {
  void SetUp() override { interp_test::reset_machine(); }
};

// After a subtraction C means that no borrow occurred: 5 - 5 sets it, 0 - 1 clears it. V reports
// signed overflow, as in 7FFFFFFF + 1 = 80000000. sbcs subtracts one more when C is clear, so 5 -
// 5 gives FFFFFFFF without C and 0 with it.
TEST_F(InterpArm, ArithmeticFlags) {
  // The code sits at 02100000 and r15 reads 8 ahead, hence 02100008. A shift amount taken from a
  // register costs another cycle before the operands are read, so the last two cases see 0210000C.
  run_table(
      {
          {"adds r0, r1, r2", {0xE0910002}, "r1=FFFFFFFF r2=1", "r0=0 Z C"},
          {"adds r0, r1, r2", {0xE0910002}, "r1=7FFFFFFF r2=1", "r0=80000000 N V"},
          {"adds r0, r1, r2", {0xE0910002}, "r1=80000000 r2=80000000", "r0=0 Z C V"},
          {"subs r0, r1, r2", {0xE0510002}, "r1=0 r2=1", "r0=FFFFFFFF N"},
          {"subs r0, r1, r2", {0xE0510002}, "r1=80000000 r2=1", "r0=7FFFFFFF C V"},
          {"subs r0, r1, r1", {0xE0510001}, "r1=5", "r0=0 Z C"},
          {"rsbs r0, r1, #0", {0xE2710000}, "r1=80000000", "r0=80000000 N V"},
          {"adcs r0, r1, r2", {0xE0B10002}, "r1=FFFFFFFF r2=0 C", "r0=0 Z C"},
          {"adcs r0, r1, r2", {0xE0B10002}, "r1=7FFFFFFF r2=0 C", "r0=80000000 N V"},
          {"adcs r0, r1, r2", {0xE0B10002}, "r1=FFFFFFFF r2=FFFFFFFF C", "r0=FFFFFFFF N C"},
          {"sbcs r0, r1, r2", {0xE0D10002}, "r1=5 r2=5", "r0=FFFFFFFF N"},
          {"sbcs r0, r1, r2", {0xE0D10002}, "r1=5 r2=5 C", "r0=0 Z C"},
          {"sbcs r0, r1, r2", {0xE0D10002}, "r1=0 r2=FFFFFFFF", "r0=0 Z"},
          {"sbcs r0, r1, r2", {0xE0D10002}, "r1=80000000 r2=0", "r0=7FFFFFFF C V"},
          {"rscs r0, r1, r2", {0xE0F10002}, "r1=1 r2=0", "r0=FFFFFFFE N"},
          {"rscs r0, r1, r2", {0xE0F10002}, "r1=1 r2=0 C", "r0=FFFFFFFF N"},
          {"cmp r1, r2", {0xE1510002}, "r1=1 r2=2", "N"},
          {"cmp r1, r2", {0xE1510002}, "r1=80000000 r2=7FFFFFFF", "C V"},
          {"cmn r1, r2", {0xE1710002}, "r1=FFFFFFFF r2=1", "Z C"},
          {"sub r0, r1, #1", {0xE2410001}, "r1=0 C", "r0=FFFFFFFF C"},
          {"add r0, pc, #0", {0xE28F0000}, "", "r0=02100008"},
          {"mov r0, pc", {0xE1A0000F}, "", "r0=02100008"},
          {".word 0xE08F0211 @ add r0, pc, r1, lsl r2", {0xE08F0211}, "r1=0 r2=0", "r0=0210000C"},
          {".word 0xE081021F @ add r0, r1, pc, lsl r2", {0xE081021F}, "r1=0 r2=0", "r0=0210000C"},
      },
      false);
}

// Logical operations leave V alone and take C from the shifter. The immediate 80000000 is encoded
// as 2 rotated right by 2, so C becomes its bit 31; the immediate 1 needs no rotation and C keeps
// its old value. In the shifted teq, the bit pushed out of 80000000 sets C while the result is
// zero.
TEST_F(InterpArm, LogicalOperationsTakeTheShifterCarry) {
  // Forms without S must not touch the flags, so orr keeps the N it started with. In the and case
  // 12345678 rotated by 8 is 78123456, which the mask FFFF0000 cuts to 78120000.
  run_table(
      {
          {"tst r1, #0x80000000", {0xE3110102}, "r1=80000000", "N C"},
          {"tst r1, #1", {0xE3110001}, "r1=2 C V", "Z C V"},
          {"teq r1, r2", {0xE1310002}, "r1=F0 r2=F0 V", "Z V"},
          {"teq r1, r2, lsl #1", {0xE1310082}, "r1=0 r2=80000000", "Z C"},
          {"movs r0, #0", {0xE3B00000}, "C V", "r0=0 Z C V"},
          {"mvns r0, #0", {0xE3F00000}, "", "r0=FFFFFFFF N"},
          {"bics r0, r1, #0xFF", {0xE3D100FF}, "r1=1FF", "r0=100"},
          {"orr r0, r1, r2", {0xE1810002}, "r1=F0 r2=F N", "r0=FF N"},
          {"eor r0, r1, r2, lsl #4", {0xE0210202}, "r1=FF r2=F", "r0=F"},
          {"and r0, r1, r2, ror #8", {0xE0010462}, "r1=FFFF0000 r2=12345678", "r0=78120000"},
          {"ands r0, r1, r2", {0xE0110002}, "r1=F0 r2=F C", "r0=0 Z C"},
      },
      false);
}

// An encoded amount of 0 has a special meaning for each shift type. lsl #0 passes both the value
// and C through, lsr and asr take it as 32, and ror takes it as rrx. Treating it as no shift in
// all four would fail the #32 and rrx cases.
TEST_F(InterpArm, ShiftsByImmediate) {
  // A shift by 32 moves bit 31 into C: lsr of 80000000 gives 0 with C, and 7FFFFFFF clears a C
  // that was set. rrx brings the old C in at the top and sends bit 0 out, so 2 with C becomes
  // 80000001 without it.
  run_table(
      {
          {"movs r0, r1, lsl #0", {0xE1B00001}, "r1=0 C", "r0=0 Z C"},
          {"movs r0, r1, lsl #0", {0xE1B00001}, "r1=80000000", "r0=80000000 N"},
          {"movs r0, r1, lsl #1", {0xE1B00081}, "r1=80000001", "r0=2 C"},
          {"movs r0, r1, lsl #31", {0xE1B00F81}, "r1=3", "r0=80000000 N C"},
          {"movs r0, r1, lsr #1", {0xE1B000A1}, "r1=1", "r0=0 Z C"},
          {"movs r0, r1, lsr #32", {0xE1B00021}, "r1=80000000", "r0=0 Z C"},
          {"movs r0, r1, lsr #32", {0xE1B00021}, "r1=7FFFFFFF C", "r0=0 Z"},
          {"movs r0, r1, asr #4", {0xE1B00241}, "r1=80000010", "r0=F8000001 N"},
          {"movs r0, r1, asr #32", {0xE1B00041}, "r1=80000000", "r0=FFFFFFFF N C"},
          {"movs r0, r1, asr #32", {0xE1B00041}, "r1=7FFFFFFF C", "r0=0 Z"},
          {"movs r0, r1, ror #4", {0xE1B00261}, "r1=F", "r0=F0000000 N C"},
          {"movs r0, r1, rrx", {0xE1B00061}, "r1=1", "r0=0 Z C"},
          {"movs r0, r1, rrx", {0xE1B00061}, "r1=2 C", "r0=80000001 N"},
      },
      false);
}

// The amount is the low byte of the register, so 101 shifts by 1. An amount of 0 leaves value and
// C alone, whatever the shift type, unlike the immediate forms.
TEST_F(InterpArm, ShiftsByRegister) {
  // Amounts of 32 and above need care, since a host shift that wide is undefined in C++. lsl and
  // lsr by 20 (32) give 0 with the last bit out in C, and by 21 (33) they clear C as well. asr
  // fills with the sign. ror by 20 or 40 returns the value unchanged but still copies bit 31 into
  // C; ror by 24 acts as ror by 4.
  run_table(
      {
          {"movs r0, r1, lsl r2", {0xE1B00211}, "r1=5 r2=0 C", "r0=5 C"},
          {"movs r0, r1, lsl r2", {0xE1B00211}, "r1=1 r2=101", "r0=2"},
          {"movs r0, r1, lsl r2", {0xE1B00211}, "r1=1 r2=20", "r0=0 Z C"},
          {"movs r0, r1, lsl r2", {0xE1B00211}, "r1=FFFFFFFF r2=21 C", "r0=0 Z"},
          {"movs r0, r1, lsr r2", {0xE1B00231}, "r1=C0000000 r2=1F", "r0=1 C"},
          {"movs r0, r1, lsr r2", {0xE1B00231}, "r1=80000000 r2=20", "r0=0 Z C"},
          {"movs r0, r1, lsr r2", {0xE1B00231}, "r1=80000000 r2=21 C", "r0=0 Z"},
          {"movs r0, r1, asr r2", {0xE1B00251}, "r1=80000000 r2=28", "r0=FFFFFFFF N C"},
          {"movs r0, r1, asr r2", {0xE1B00251}, "r1=7FFFFFFF r2=FF C", "r0=0 Z"},
          {"movs r0, r1, ror r2", {0xE1B00271}, "r1=80000000 r2=20", "r0=80000000 N C"},
          {"movs r0, r1, ror r2", {0xE1B00271}, "r1=F r2=24", "r0=F0000000 N C"},
          {"movs r0, r1, ror r2", {0xE1B00271}, "r1=1 r2=0", "r0=1"},
          {"movs r0, r1, ror r2", {0xE1B00271}, "r1=1 r2=40 C", "r0=1"},
      },
      false);
}

// The adds have no S, so the starting flags survive the whole sequence and r0 ends as a map of the
// conditions that passed.
TEST_F(InterpArm, ConditionCodes) {
  // one add per condition, each adding its own bit
  Case all = {
      "mov r0, #0; addeq r0, r0, #1; addne r0, r0, #2; addcs r0, r0, #4; addcc r0, r0, #8;"
      "addmi r0, r0, #0x10; addpl r0, r0, #0x20; addvs r0, r0, #0x40; addvc r0, r0, #0x80;"
      "addhi r0, r0, #0x100; addls r0, r0, #0x200; addge r0, r0, #0x400; addlt r0, r0, #0x800;"
      "addgt r0, r0, #0x1000; addle r0, r0, #0x2000; addal r0, r0, #0x4000",
      {0xE3A00000, 0x02800001, 0x12800002, 0x22800004, 0x32800008, 0x42800010, 0x52800020, 0x62800040,
       0x72800080, 0x82800C01, 0x92800C02, 0xA2800B01, 0xB2800B02, 0xC2800A01, 0xD2800A02, 0xE2800901},
      "",
      ""};
  // With C alone, ne, cs, pl, vc, hi, ge, gt and al pass: 2 + 4 + 20 + 80 + 100 + 400 + 1000 +
  // 4000 = 55A6. Across the four flag sets each condition except al both passes and fails.
  std::pair<char const*, char const*> const flags[] = {
      {"C", "r0=55A6 C"}, {"N Z", "r0=6A99 N Z"}, {"N V", "r0=565A N V"}, {"Z C V", "r0=6A65 Z C V"}};
  for (auto [in, out] : flags) {
    // A fresh copy of the template keeps the sixteen code words and replaces just the two state
    // strings.
    Case c = all;
    c.in = in;
    c.out = out;
    run_table({c}, false);
  }
}

// Multiplies set N and Z and keep C and V, here on both CPUs. For the long forms the first
// register named takes the low word and the second the high word, so FFFFFFFF squared,
// FFFFFFFE00000001, leaves 1 in r0 and FFFFFFFE in r1.
TEST_F(InterpArm, Multiplies) {
  // N and Z of a long result come from all 64 bits: 80000000 squared as signed numbers is
  // 4000000000000000, whose low word is zero, yet Z stays clear. The umlals case checks the carry
  // between the halves: FFFFFFFF + 1 gives r0 = 0 and r1 = 1.
  run_table(
      {
          {"mul r0, r1, r2", {0xE0000291}, "r1=3 r2=4", "r0=C"},
          {"muls r0, r1, r2", {0xE0100291}, "r1=0 r2=5 C V", "r0=0 Z C V"},
          {"muls r0, r1, r2", {0xE0100291}, "r1=80000000 r2=1", "r0=80000000 N"},
          {"mla r0, r1, r2, r3", {0xE0203291}, "r1=3 r2=4 r3=10", "r0=1C"},
          {"mlas r0, r1, r2, r3", {0xE0303291}, "r1=FFFFFFFF r2=1 r3=1 N", "r0=0 Z"},
          {"umull r0, r1, r2, r3", {0xE0810392}, "r2=FFFFFFFF r3=FFFFFFFF", "r0=1 r1=FFFFFFFE"},
          {"umulls r0, r1, r2, r3", {0xE0910392}, "r2=80000000 r3=2 C V", "r0=0 r1=1 C V"},
          {"smull r0, r1, r2, r3", {0xE0C10392}, "r2=FFFFFFFF r3=2", "r0=FFFFFFFE r1=FFFFFFFF"},
          {"smulls r0, r1, r2, r3", {0xE0D10392}, "r2=80000000 r3=80000000", "r0=0 r1=40000000"},
          {"smulls r0, r1, r2, r3", {0xE0D10392}, "r2=FFFFFFFF r3=1", "r0=FFFFFFFF r1=FFFFFFFF N"},
          {"umlals r0, r1, r2, r3", {0xE0B10392}, "r0=FFFFFFFF r1=0 r2=1 r3=1", "r0=0 r1=1"},
          {"smlals r0, r1, r2, r3", {0xE0F10392}, "r0=1 r1=0 r2=FFFFFFFF r3=1", "r0=0 r1=0 Z"},
      },
      false);
}

// Results out of range stop at 7FFFFFFF or 80000000 and set Q, while N, Z, C and V keep their
// values. Q is sticky: 1 + 2 fits, but a Q set beforehand remains.
TEST_F(InterpArm, SaturatingArithmeticAndClz) {
  // qdadd and qdsub double r2 first, and that step can saturate by itself. With r1 = 5 and r2 =
  // 40000000 the doubled value stops at 7FFFFFFF and sets Q; 5 minus it is 80000006, which is in
  // range, but Q must stay. C0000001 doubles to 80000002 without overflow, so 0 minus it is
  // 7FFFFFFE and Q stays clear. clz of 0 counts all 32 bits, written 20.
  run_table(
      {
          {"qadd r0, r1, r2", {0xE1020051}, "r1=7FFFFFFF r2=1", "r0=7FFFFFFF Q", 9},
          {"qadd r0, r1, r2", {0xE1020051}, "r1=7FFFFFFF r2=1 N Z C V", "r0=7FFFFFFF N Z C V Q", 9},
          {"qadd r0, r1, r2", {0xE1020051}, "r1=1 r2=2 Q", "r0=3 Q", 9},
          {"qadd r0, r1, r2", {0xE1020051}, "r1=80000000 r2=FFFFFFFF", "r0=80000000 Q", 9},
          {"qsub r0, r1, r2", {0xE1220051}, "r1=80000000 r2=1", "r0=80000000 Q", 9},
          {"qsub r0, r1, r2", {0xE1220051}, "r1=7FFFFFFF r2=FFFFFFFF", "r0=7FFFFFFF Q", 9},
          {"qsub r0, r1, r2", {0xE1220051}, "r1=5 r2=7", "r0=FFFFFFFE", 9},
          {"qdadd r0, r1, r2", {0xE1420051}, "r1=10 r2=100", "r0=210", 9},
          {"qdadd r0, r1, r2", {0xE1420051}, "r1=1 r2=40000000", "r0=7FFFFFFF Q", 9},
          {"qdadd r0, r1, r2", {0xE1420051}, "r1=80000000 r2=C0000000", "r0=80000000 Q", 9},
          {"qdsub r0, r1, r2", {0xE1620051}, "r1=0 r2=C0000000", "r0=7FFFFFFF Q", 9},
          {"qdsub r0, r1, r2", {0xE1620051}, "r1=0 r2=C0000001", "r0=7FFFFFFE", 9},
          {"qdsub r0, r1, r2", {0xE1620051}, "r1=5 r2=40000000", "r0=80000006 Q", 9},
          {"clz r0, r1", {0xE16F0F11}, "r1=0", "r0=20", 9},
          {"clz r0, r1", {0xE16F0F11}, "r1=1", "r0=1F", 9},
          {"clz r0, r1", {0xE16F0F11}, "r1=80000000", "r0=0", 9},
          {"clz r0, r1", {0xE16F0F11}, "r1=F00000", "r0=8", 9},
      },
      false);
}

// The letters b and t pick the bottom or top half of each operand, read as a signed 16-bit number.
// FFFF times 2 is therefore -2, and smultb of 80000000 and 8000 multiplies -8000 by itself to
// reach 40000000.
TEST_F(InterpArm, DspMultiplies) {
  // Unlike qadd, an accumulation that overflows wraps and just sets Q: 10000000 + 70000000 gives
  // 80000000. The w forms keep the upper 32 bits of a 48-bit product: 7FFFFFFF times 7FFF, shifted
  // right by 16, is 3FFF7FFF, and adding 50000000 gives 8FFF7FFF with Q. The smlal forms carry
  // into r1 and leave Q alone.
  run_table(
      {
          {"smulbb r0, r1, r2", {0xE1600281}, "r1=FFFF r2=2", "r0=FFFFFFFE", 9},
          {"smultb r0, r1, r2", {0xE16002A1}, "r1=80000000 r2=8000", "r0=40000000", 9},
          {"smulbt r0, r1, r2", {0xE16002C1}, "r1=3 r2=50000", "r0=F", 9},
          {"smultt r0, r1, r2", {0xE16002E1}, "r1=FFFE0000 r2=70000", "r0=FFFFFFF2", 9},
          {"smulbb r0, r1, r2", {0xE1600281}, "r1=2 r2=3 N Q", "r0=6 N Q", 9},
          {"smlabb r0, r1, r2, r3", {0xE1003281}, "r1=2 r2=3 r3=10", "r0=16", 9},
          {"smlabb r0, r1, r2, r3", {0xE1003281}, "r1=4000 r2=4000 r3=70000000", "r0=80000000 Q", 9},
          {"smlatt r0, r1, r2, r3", {0xE10032E1}, "r1=FFFF0000 r2=10000 r3=0", "r0=FFFFFFFF", 9},
          {"smlawb r0, r1, r2, r3", {0xE1203281}, "r1=7FFFFFFF r2=7FFF r3=50000000", "r0=8FFF7FFF Q", 9},
          {"smlawt r0, r1, r2, r3", {0xE12032C1}, "r1=80000000 r2=80000000 r3=0", "r0=40000000", 9},
          {"smulwb r0, r1, r2", {0xE12002A1}, "r1=12345678 r2=100", "r0=123456", 9},
          {"smulwt r0, r1, r2", {0xE12002E1}, "r1=FFFFFFFF r2=10000", "r0=FFFFFFFF", 9},
          {"smulwb r0, r1, r2", {0xE12002A1}, "r1=80000000 r2=8000", "r0=40000000", 9},
          {"smlalbb r0, r1, r2, r3", {0xE1410382}, "r0=FFFFFFFF r1=0 r2=1 r3=1", "r0=0 r1=1", 9},
          {"smlalbb r0, r1, r2, r3", {0xE1410382}, "r0=0 r1=0 r2=FFFF r3=1", "r0=FFFFFFFF r1=FFFFFFFF", 9},
          {"smlalbt r0, r1, r2, r3", {0xE14103C2}, "r0=10 r1=20 r2=8000 r3=80000000", "r0=40000010 r1=20", 9},
      },
      false);
}

// A word load from an unaligned address reads the aligned word and rotates it right by 8 bits per
// byte of offset, so 11223344 read at offset 1 gives 44112233. A store drops the low address bits
// without rotating: str at offset 2 writes the word at offset 0, and strh at offset 1 writes the
// lower half.
TEST_F(InterpArm, SingleTransfers) {
  // When base and data register are the same, a load's data wins over the written-back address,
  // and a store writes the base as it was before the update. swp must read memory before it
  // writes, and take its source before it fills its destination, or swp r0, r0 would store the
  // loaded 4 instead of 9. A stored pc is the instruction's address plus 12.
  run_table(
      {
          {"ldr r0, [r1]", {0xE5910000}, "r1=02200000 [02200000]=11223344", "r0=11223344"},
          {"ldr r0, [r1, #1]", {0xE5910001}, "r1=02200000 [02200000]=11223344", "r0=44112233"},
          {"ldr r0, [r1, #2]", {0xE5910002}, "r1=02200000 [02200000]=11223344", "r0=33441122"},
          {"ldr r0, [r1, #3]", {0xE5910003}, "r1=02200000 [02200000]=11223344", "r0=22334411"},
          {"ldr r0, [r1, #4]!", {0xE5B10004}, "r1=02200000 [02200004]=5", "r0=5 r1=02200004"},
          {"ldr r0, [r1], #4", {0xE4910004}, "r1=02200000 [02200000]=7", "r0=7 r1=02200004"},
          {"ldr r0, [r1, -r2, lsl #2]", {0xE7110102}, "r1=02200010 r2=2 [02200008]=9", "r0=9"},
          {"ldr r0, [r1, r2, lsr #32]", {0xE7910022}, "r1=02200000 r2=FFFFFFFF [02200000]=3", "r0=3"},
          {"ldr r0, [r1, r2, rrx]", {0xE7910062}, "r1=02200000 r2=8 [02200004]=6", "r0=6"},
          {"ldr r1, [r1], #4", {0xE4911004}, "r1=02200000 [02200000]=AA", "r1=AA"},
          {"ldr r1, [r1, #4]!", {0xE5B11004}, "r1=02200000 [02200004]=BB", "r1=BB"},
          {"ldrt r0, [r1], #4", {0xE4B10004}, "r1=02200000 [02200000]=3", "r0=3 r1=02200004"},
          {"str r1, [r1], #4", {0xE4811004}, "r1=02200000", "r1=02200004 [02200000]=02200000"},
          {"str r1, [r1, #4]!", {0xE5A11004}, "r1=02200000", "r1=02200004 [02200004]=02200000"},
          {"str r0, [r1, #-4]!", {0xE5210004}, "r0=12345678 r1=02200008", "r1=02200004 [02200004]=12345678"},
          {"str r0, [r1, #2]", {0xE5810002}, "r0=ABCD1234 r1=02200000", "[02200000]=ABCD1234"},
          {"str pc, [r1]", {0xE581F000}, "r1=02200000", "[02200000]=0210000C"},
          {"strb r0, [r1, #3]",
           {0xE5C10003},
           "r0=1FF r1=02200000 [02200000]=11223344",
           "[02200000]=FF223344"},
          {"strbt r0, [r1], #1", {0xE4E10001}, "r0=AB r1=02200000", "r1=02200001 [02200000]=AB"},
          {"ldrb r0, [r1, #1]", {0xE5D10001}, "r1=02200000 [02200000]=11223344", "r0=33"},
          {"ldrsb r0, [r1]", {0xE1D100D0}, "r1=02200000 [02200000]=80", "r0=FFFFFF80"},
          {"ldrsb r0, [r1, #1]", {0xE1D100D1}, "r1=02200000 [02200000]=7F00", "r0=7F"},
          {"ldrh r0, [r1, #2]", {0xE1D100B2}, "r1=02200000 [02200000]=80011234", "r0=8001"},
          {"ldrsh r0, [r1, #2]", {0xE1D100F2}, "r1=02200000 [02200000]=80011234", "r0=FFFF8001"},
          {"ldrh r0, [r1], #2", {0xE0D100B2}, "r1=02200000 [02200000]=80011234", "r0=1234 r1=02200002"},
          {"ldrh r0, [r1, -r2]!",
           {0xE13100B2},
           "r1=02200004 r2=2 [02200000]=AAAA0000",
           "r0=AAAA r1=02200002"},
          {"strh r0, [r1, #2]",
           {0xE1C100B2},
           "r0=12345678 r1=02200000 [02200000]=AAAABBBB",
           "[02200000]=5678BBBB"},
          {"strh r0, [r1, #1]",
           {0xE1C100B1},
           "r0=12345678 r1=02200000 [02200000]=AAAABBBB",
           "[02200000]=AAAA5678"},
          {"swp r0, r2, [r1]", {0xE1010092}, "r1=02200000 r2=55 [02200000]=66", "r0=66 [02200000]=55"},
          {"swp r0, r0, [r1]", {0xE1010090}, "r0=9 r1=02200000 [02200000]=4", "r0=4 [02200000]=9"},
          {"swp r0, r2, [r1]",
           {0xE1010092},
           "r1=02200002 r2=77 [02200000]=11223344",
           "r0=33441122 [02200000]=77"},
          {"swpb r0, r2, [r1]",
           {0xE1410092},
           "r1=02200001 r2=1FF [02200000]=11223344",
           "r0=33 [02200000]=1122FF44"},
      },
      false);
}

// For an odd ldrh address the ARM9 ignores bit 0 and loads 3344. The ARM7 loads the same halfword
// and rotates it right by 8 within 32 bits, giving 44000033.
TEST_F(InterpArm, OddHalfwordLoadsDifferByCpu) {
  // The ARM7 turns an odd ldrsh into a signed byte load, B3 here, while the ARM9 extends the
  // halfword B344. The data has the top bit set in both, so the results also show the width of the
  // sign extension.
  run_table(
      {
          {"ldrh r0, [r1, #1]", {0xE1D100B1}, "r1=02200000 [02200000]=11223344", "r0=3344", 9},
          {"ldrh r0, [r1, #1]", {0xE1D100B1}, "r1=02200000 [02200000]=11223344", "r0=44000033", 7},
          {"ldrsh r0, [r1, #1]", {0xE1D100F1}, "r1=02200000 [02200000]=1122B344", "r0=FFFFB344", 9},
          {"ldrsh r0, [r1, #1]", {0xE1D100F1}, "r1=02200000 [02200000]=1122B344", "r0=FFFFFFB3", 7},
      },
      false);
}

// Doubleword transfers belong to the ARM9's instruction set, so these cases name that CPU. The
// even register pairs with the lower address and the next register with the word after it.
TEST_F(InterpArm, Doublewords) {
  // ldrd r0, [r1] overwrites its own base with the second word, so both addresses must be settled
  // before r1 is loaded. The strd at 02200002 writes from 02200000, as single stores do. The pld
  // cases expect no change at all, since a preload is merely a hint.
  run_table(
      {
          {"ldrd r2, [r1]", {0xE1C120D0}, "r1=02200000 [02200000]=1 [02200004]=2", "r2=1 r3=2", 9},
          {"ldrd r2, [r1, #4]", {0xE1C120D4}, "r1=02200000 [02200004]=1 [02200008]=2", "r2=1 r3=2", 9},
          {"ldrd r2, [r1, #8]!",
           {0xE1E120D8},
           "r1=02200000 [02200008]=3 [0220000C]=4",
           "r1=02200008 r2=3 r3=4",
           9},
          {"ldrd r2, [r1], r4",
           {0xE08120D4},
           "r1=02200000 r4=10 [02200000]=5 [02200004]=6",
           "r1=02200010 r2=5 r3=6",
           9},
          {"ldrd r0, [r1]", {0xE1C100D0}, "r1=02200000 [02200000]=7 [02200004]=8", "r0=7 r1=8", 9},
          {"strd r2, [r1, #-8]!",
           {0xE16120F8},
           "r1=02200010 r2=A r3=B",
           "r1=02200008 [02200008]=A [0220000C]=B",
           9},
          {"strd r2, [r1]", {0xE1C120F0}, "r1=02200002 r2=A r3=B", "[02200000]=A [02200004]=B", 9},
          {"pld [r1, #4]", {0xF5D1F004}, "r1=02200000", "", 9},
          {".word 0xF7D1F002 @ pld [r1, r2]", {0xF7D1F002}, "r1=02200000 r2=4", "", 9},
      },
      false);
}

// The lowest register goes to the lowest address in all four modes; the mode decides where the
// span starts. With two registers and the base at 02200008, stmdb starts at 02200000 and stmda at
// 02200004, yet both write back 02200000.
TEST_F(InterpArm, BlockTransfers) {
  // Block transfers drop the low two address bits and do not rotate, so ldmia from 02200002 loads
  // a plain A where ldr would turn it. A stored pc is again the instruction's address plus 12.
  run_table(
      {
          {"stmia r0!, {r1-r3}",
           {0xE8A0000E},
           "r0=02200000 r1=1 r2=2 r3=3",
           "r0=0220000C [02200000]=1 [02200004]=2 [02200008]=3"},
          {"stmib r0, {r1, r2}", {0xE9800006}, "r0=02200000 r1=1 r2=2", "[02200004]=1 [02200008]=2"},
          {"stmda r0!, {r1, r2}",
           {0xE8200006},
           "r0=02200008 r1=1 r2=2",
           "r0=02200000 [02200004]=1 [02200008]=2"},
          {"stmdb r0!, {r1, r2}",
           {0xE9200006},
           "r0=02200008 r1=1 r2=2",
           "r0=02200000 [02200000]=1 [02200004]=2"},
          {"stmia r0, {r1, pc}", {0xE8808002}, "r0=02200000 r1=1", "[02200000]=1 [02200004]=0210000C"},
          {"stmia r0, {r1}", {0xE8800002}, "r0=02200003 r1=9", "[02200000]=9"},
          {"ldmia r0!, {r1-r3}",
           {0xE8B0000E},
           "r0=02200000 [02200000]=A [02200004]=B [02200008]=C",
           "r0=0220000C r1=A r2=B r3=C"},
          {"ldmib r0!, {r1, r2}",
           {0xE9B00006},
           "r0=02200000 [02200004]=A [02200008]=B",
           "r0=02200008 r1=A r2=B"},
          {"ldmda r0, {r1, r2}", {0xE8100006}, "r0=02200008 [02200004]=A [02200008]=B", "r1=A r2=B"},
          {"ldmdb r0!, {r1, r2}",
           {0xE9300006},
           "r0=02200008 [02200000]=A [02200004]=B",
           "r0=02200000 r1=A r2=B"},
          {"ldmia r0, {r1}", {0xE8900002}, "r0=02200002 [02200000]=A", "r1=A"},
      },
      false);
}

// An empty list moves the base by 0x40; the ARM7 (ARMv4) also transfers
// r15, at the first address of the 16-word span.
TEST_F(InterpArm, BlockTransfersWithAnEmptyList) {
  // The span depends on the mode: from 02200040, stmdb covers 02200000 to 0220003C, but stmda
  // covers 02200004 to 02200040, so its pc lands at 02200004. The ARM9 cases expect a 0 where the
  // ARM7 leaves 0210000C. On the ARM7 the loads take 02F00000 as the next pc, which the expected
  // state does not list.
  run_table(
      {
          {"ldmia r2!, {}", {0xE8B20000}, "r2=02200000 [02200000]=02F00000", "r2=02200040", 9},
          {"ldmia r2!, {}", {0xE8B20000}, "r2=02200000 [02200000]=02F00000", "r2=02200040", 7},
          {"ldmdb r2, {}", {0xE9120000}, "r2=02200040 [02200000]=02F00000", "", 9},
          {"ldmdb r2, {}", {0xE9120000}, "r2=02200040 [02200000]=02F00000", "", 7},
          {"stmia r2!, {}", {0xE8A20000}, "r2=02200000", "r2=02200040 [02200000]=0", 9},
          {"stmia r2!, {}", {0xE8A20000}, "r2=02200000", "r2=02200040 [02200000]=0210000C", 7},
          {"stmdb r2!, {}", {0xE9220000}, "r2=02200040", "r2=02200000 [02200000]=0", 9},
          {"stmdb r2!, {}", {0xE9220000}, "r2=02200040", "r2=02200000 [02200000]=0210000C", 7},
          {"stmda r2, {}", {0xE8020000}, "r2=02200040", "[02200004]=0210000C [02200000]=0", 7},
          {"stmib r2, {}", {0xE9820000}, "r2=02200000", "[02200004]=0210000C [02200000]=0", 7},
      },
      false);
}

// The order of storing, loading and writing back shows here. The ARM7 updates the base after its
// first store, so the lowest register still goes out with its old value and a later one with the
// new.
TEST_F(InterpArm, BlockTransfersWithTheBaseInTheList) {
  // For stmdb r1! from 02200008 with two registers the new base is 02200000, and the ARM7 stores
  // that at 02200004 where the ARM9 stores 02200008. In the loads, the ARM7 keeps the loaded word.
  // The ARM9 gives 0220000C for r1 in {r0-r2}, where r2 is higher, but BB in {r0, r1}, where r1
  // comes last.
  run_table(
      {
          // the base is the lowest listed register: its old value on both CPUs
          {"stmia r0!, {r0, r1}",
           {0xE8A00003},
           "r0=02200000 r1=1",
           "r0=02200008 [02200000]=02200000 [02200004]=1"},
          // otherwise the ARM7 stores the written-back base
          {"stmia r1!, {r0, r1}",
           {0xE8A10003},
           "r0=5 r1=02200000",
           "r1=02200008 [02200000]=5 [02200004]=02200000",
           9},
          {"stmia r1!, {r0, r1}",
           {0xE8A10003},
           "r0=5 r1=02200000",
           "r1=02200008 [02200000]=5 [02200004]=02200008",
           7},
          {"stmdb r1!, {r0, r1}",
           {0xE9210003},
           "r0=5 r1=02200008",
           "r1=02200000 [02200000]=5 [02200004]=02200008",
           9},
          {"stmdb r1!, {r0, r1}",
           {0xE9210003},
           "r0=5 r1=02200008",
           "r1=02200000 [02200000]=5 [02200004]=02200000",
           7},
          // the ARM9 writes back unless the base is the highest of several
          {"ldmia r0!, {r0, r1}",
           {0xE8B00003},
           "r0=02200000 [02200000]=AA [02200004]=BB",
           "r0=02200008 r1=BB",
           9},
          {"ldmia r0!, {r0, r1}", {0xE8B00003}, "r0=02200000 [02200000]=AA [02200004]=BB", "r0=AA r1=BB", 7},
          {"ldmia r1!, {r0, r1}", {0xE8B10003}, "r1=02200000 [02200000]=AA [02200004]=BB", "r0=AA r1=BB"},
          {"ldmia r1!, {r0-r2}",
           {0xE8B10007},
           "r1=02200000 [02200000]=AA [02200004]=BB [02200008]=CC",
           "r0=AA r1=0220000C r2=CC",
           9},
          {"ldmia r1!, {r0-r2}",
           {0xE8B10007},
           "r1=02200000 [02200000]=AA [02200004]=BB [02200008]=CC",
           "r0=AA r1=BB r2=CC",
           7},
          {"ldmia r0!, {r0}", {0xE8B00001}, "r0=02200000 [02200000]=AA", "r0=02200004", 9},
          {"ldmia r0!, {r0}", {0xE8B00001}, "r0=02200000 [02200000]=AA", "r0=AA", 7},
      },
      false);
}

// The low byte DF is system mode, 1F, with both interrupt-disable bits, C0. N and C are bits 31
// and 29 and add A0000000; Z, V and Q add 58000000.
TEST_F(InterpArm, StatusRegisters) {
  // Q is bit 27 and exists on the ARM9: there msr both sets and clears it, while on the ARM7 the
  // same writes leave it as it was. A write to the flag field replaces all the flags, so 40000000
  // drops N as it sets Z. The s and x fields hold nothing that changes here, and an empty field
  // mask writes nothing.
  run_table(
      {
          {"mrs r0, cpsr", {0xE10F0000}, "N C", "r0=A00000DF N C"},
          {"mrs r0, cpsr", {0xE10F0000}, "Z V Q", "r0=580000DF Z V Q", 9},
          {"mrs r0, spsr", {0xE14F0000}, "N C", "r0=A00000DF N C"},  // system mode has no SPSR
          {"msr cpsr_f, r1", {0xE128F001}, "r1=F8000000", "N Z C V Q", 9},
          {"msr cpsr_f, r1", {0xE128F001}, "r1=F8000000", "N Z C V", 7},
          {"msr cpsr_f, r1", {0xE128F001}, "r1=0 N Z C V Q", "", 9},
          {"msr cpsr_f, r1", {0xE128F001}, "r1=0 N Z C V Q", "Q", 7},
          {"msr cpsr_f, #0x40000000", {0xE328F101}, "N", "Z"},
          {"msr cpsr_sx, r1", {0xE126F001}, "r1=FFFFFFFF", ""},
          {"msr spsr_fsxc, r1", {0xE16FF001}, "r1=FFFFFFFF", ""},  // no SPSR in system mode
          {".word 0xE320F0FF @ msr cpsr, #0xFF (no fields)", {0xE320F0FF}, "C", "C", 0, 0},
      },
      false);
}

// In ARM state the function number is in bits 16 to 23 of the instruction, so 0E0000 calls
// function 0E. r0 is the starting CRC, r1 the address and r2 the length in bytes.
TEST_F(InterpArm, GetCrc16ThroughSwi) {
  // The words are little-endian, so 34333231 holds the text 1234 and the nine bytes spell
  // 123456789, whose standard check value for this CRC-16 is BB3D.
  char const* data = "r0=0 r1=02200000 r2=9 [02200000]=34333231 [02200004]=38373635 [02200008]=39";
  run_table({{"swi 0x0E0000", {0xEF0E0000}, data, "r0=BB3D"}}, false);
}

// The last operand selects the identification register: 0 reads the processor's main ID and 1 its
// cache type.
TEST_F(InterpArm, Coprocessor15) {
  // A read into pc does not branch; it copies the top four bits of the value to the flags. The ID
  // 41059461 starts with 4, so Z is set and the earlier N and C are cleared.
  run_table(
      {
          {"mrc p15, 0, r0, c0, c0, 0", {0xEE100F10}, "", "r0=41059461", 9},
          {"mrc p15, 0, r0, c0, c0, 1", {0xEE100F30}, "", "r0=0F0D2112", 9},
          {"mrc p15, 0, pc, c0, c0, 0", {0xEE10FF10}, "N C", "Z", 9},
      },
      false);
}

TEST_F(InterpArm, DtcmMovesThroughMcr) {
  // The upper 20 bits give the base and bits 1 to 5 the size as 512 << n: 0A holds n = 5, which is
  // 16 KiB.
  run_table({{"mcr p15, 0, r0, c9, c1, 0", {0xEE090F11}, "r0=027C000A", "", 9}}, false);
  // The case's own state has no entry for the DTCM placement, so the global is compared here,
  // before the boot values return.
  EXPECT_EQ(g_dtcm_base, 0x027C0000u);
  nds_cp15_boot();  // the region register back, and the placement before the boot
  nds_set_dtcm(0x027E0000, 0x4000);
}

TEST_F(InterpArm, TcmVirtualSizesThroughMcr) {
  // both TCMs on, in their places after the boot
  ArmContext c{};
  c.cpu = 9;
  // Bits 16 and 18 of the CP15 control register switch on the DTCM and the ITCM; without them the
  // cases below would reach other memory.
  arm_cp15_write(c, 0, 1, 0, 0, 0x00052078);
  nds_cp15_boot();
  // A virtual size above the physical one repeats the memory. The DTCM has 16 KiB, so in a 32 KiB
  // window 027C4000 shows what was stored at 027C0000; the ITCM has 32 KiB, so 00008100 shows
  // 00000100. The second case lays both over address 0: the store is still there after the DTCM
  // moves away, so the ITCM took it. In the third, r6 starts at 1 so that the 0 read beyond the 64
  // KiB window proves the load ran.
  run_table(
      {
          {"mcr p15, 0, r0, c9, c1, 0 (DTCM 32 KiB); str r1, [r2]; ldr r3, [r4]",
           {0xEE090F11, 0xE5821000, 0xE5943000},
           "r0=027C000C r1=CAFE r2=027C0000 r4=027C4000",
           "r3=CAFE",
           9},
          {"mcr (DTCM at 0); str r1, [r2]; mcr p15, 0, r5, c9, c1, 0 (DTCM away); ldr r3, [r2]",
           {0xEE090F11, 0xE5821000, 0xEE095F11, 0xE5923000},
           "r0=0000000A r1=CAFE r2=00001000 r5=027C000A [00001000]=0",
           "r3=CAFE",
           9},
          {"mcr p15, 0, r0, c9, c1, 1 (ITCM 64 KiB); str r1, [r2]; ldr r3, [r4]; ldr r6, [r7]",
           {0xEE090F31, 0xE5821000, 0xE5943000, 0xE5976000},
           "r0=0000000E r1=CAFE r2=00000100 r4=00008100 r6=1 r7=00010100",
           "r3=CAFE r6=0",
           9},
      },
      false);
  // The cases leave both TCMs moved or resized, so the boot placement is restored for whatever
  // test runs next.
  nds_cp15_boot();
}

// Interpreted stores, in both states and on both CPUs, report a watched
// address and mark the overlay page they write, as every guest store does.
TEST_F(InterpArm, StoresAreWatchedAndMarkOverlayPages) {
  using namespace interp_test;
  struct Store {
    char const* text;
    bool thumb;
    // A Thumb case keeps its 16-bit instruction in the same field; the thumb flag tells load_code
    // how to place it.
    u32 code;
    u32 stored;  // the word at kData + 4 afterwards
  } const stores[] = {
      {"str r0, [r1, #4]", false, 0xE5810004, 0x11223344}, {"strb r0, [r1, #4]", false, 0xE5C10004, 0x44},
      {"strh r0, [r1, #4]", false, 0xE1C100B4, 0x3344},    {"str r0, [r1, #4]", true, 0x6048, 0x11223344},
      {"strb r0, [r1, #4]", true, 0x7108, 0x44},           {"strh r0, [r1, #4]", true, 0x8088, 0x3344},
  };
  // Six stores on two CPUs in two setups make 24 runs, each labelled by SCOPED_TRACE so that a
  // failure names its combination.
  for (Store const& st : stores)
    for (int cpu : {9, 7})
      for (bool watched : {true, false}) {
        SCOPED_TRACE(std::string(st.text) + (st.thumb ? " (Thumb)" : "") + " on ARM" + std::to_string(cpu) +
                     (watched ? ", watched" : ", in an overlay area"));
        // The overlay arrays have one slot per CPU: 0 for the ARM9 and 1 for the ARM7.
        int k = cpu == 9 ? 0 : 1;
        // Every run needs a fresh target word: the byte store expects 00000044, which leftovers of
        // an earlier word store would spoil.
        reset_machine();
        load_code(cpu, Case{st.text, {st.code}, "", ""}, st.thumb);
        ArmContext& ctx = fresh_cpu(cpu);
        ctx.r[0] = 0x11223344;
        ctx.r[1] = kData;
        // Bit 0 of a return address selects Thumb state, so it is set to match the code being run,
        // as it is for the entry address below.
        ctx.r[14] = st.thumb ? kRet | 1 : kRet;
        u8 flags[4] = {};
        if (watched) {
          // One watched byte is enough, because all the stores begin at kData + 4 whatever their
          // width.
          g_watch_lo = kData + 4;
          g_watch_len = 1;
        } else {
          g_ovl_lo[k] = kData;
          g_ovl_len[k] = 0x400;
          // The dirty flags live in this iteration's local array, so the global pointer must be
          // cleared before the scope ends.
          g_ovl_dirty[k] = flags;
          g_ovl_any[k] = 0;
        }
        testing::internal::CaptureStderr();
        arm_interpret(ctx, st.thumb ? kCode | 1 : kCode);
        std::string log = testing::internal::GetCapturedStderr();
        // Watch and overlay area are switched off before the results are read, so that the checks
        // run with neither in force.
        g_watch_lo = g_watch_len = 0;
        g_ovl_lo[k] = g_ovl_len[k] = 0;
        g_ovl_dirty[k] = nullptr;
        EXPECT_EQ(get_word(cpu, kData + 4), st.stored);
        if (watched) {
          EXPECT_NE(log.find("watch: ARM"), std::string::npos) << log;
        } else {
          // A store has to mark two things: the flag of the page it hit and the CPU's summary flag
          // that some page is dirty.
          EXPECT_EQ(flags[0], 1);
          EXPECT_EQ(g_ovl_any[k], 1);
        }
        // The summary flag could not be cleared with the other globals above because the check
        // still needed it; left set, it would leak into later tests.
        g_ovl_any[k] = 0;
      }
}

// The ldr at offset 0 reads 8 + 20 = 1C, the literal word, and the str at offset 4 writes to C + 8
// = 14, the last mov. r0 = 5 proves that the interpreter fetched the new word; code decoded ahead
// of the store would give 2.
TEST_F(InterpArm, CodeWrittenInMemoryRunsAsWritten) {
  // the store replaces the "mov r0, #2" four instructions ahead with the literal "mov r0, #5"
  run_table(
      {{"ldr r1, [pc, #20]; str r1, [pc, #8]; mov r0, #1; mov r0, #1; mov r0, #1; mov r0, #2; bx lr;"
        ".word 0xE3A00005",
        {0xE59F1014, 0xE58F1008, 0xE3A00001, 0xE3A00001, 0xE3A00001, 0xE3A00002, 0xE12FFF1E, 0xE3A00005},
        "",
        "r0=5 r1=E3A00005"}},
      false);
}

}  // namespace
