// Thumb-state instruction cases of the interpreter on both CPUs: shifts and
// their carry, the arithmetic forms, the sixteen ALU operations, hi-register
// operations and reads of r15, every load and store form, PUSH/POP and
// LDMIA/STMIA with their writeback rules, branches, BL and BLX, SWI.
// Expected values follow the ARM architecture's rules; the cases that do
// not depend on the DS were also checked against qemu-arm's ARM946 model.
#include "interp_harness.h"

namespace {

using interp_test::Case;
using interp_test::run_table;

// Each test in this fixture is a table whose rows run one at a time through the interpreter. The
// last argument of run_table, true, makes the harness store the code as halfwords, append a Thumb
// BX LR and enter at an odd address. Rows with no CPU number run twice, on the ARM9 and then the
// ARM7, so one expected state has to hold for both.
struct InterpThumb : ::testing::Test {
  // run_case repeats this reset before each row, so rows may come in any order and reuse the same
  // addresses. Only 4 KiB at the code and at the data address are cleared; a row that relies on a
  // word being zero must stay inside them.
  void SetUp() override { interp_test::reset_machine(); }
};

// A shift count of 0 in the encoding is special: LSL #0 copies the value and leaves C alone, while
// LSR and ASR take it as 32. So 0808 turns 80000000 into 0 with C taken from bit 31. In the other
// rows C is the last bit shifted out: 3 shifted left by 31 gives 80000000 and C from bit 1. V is
// never touched, which the last row shows by starting with it set.
TEST_F(InterpThumb, ShiftsByImmediate) {
  run_table(
      {
          {"lsls r0, r1, #0", {0x0008}, "r1=0 C", "r0=0 Z C"},
          {"lsls r0, r1, #1", {0x0048}, "r1=80000001", "r0=2 C"},
          {"lsls r0, r1, #31", {0x07C8}, "r1=3 C", "r0=80000000 N C"},
          {"lsrs r0, r1, #1", {0x0848}, "r1=3", "r0=1 C"},
          {"lsrs r0, r1, #32", {0x0808}, "r1=80000000", "r0=0 Z C"},
          {"asrs r0, r1, #1", {0x1048}, "r1=80000000 C", "r0=C0000000 N"},
          {"asrs r0, r1, #32", {0x1008}, "r1=80000000", "r0=FFFFFFFF N C"},
          {"asrs r0, r1, #32", {0x1008}, "r1=7FFFFFFF C V", "r0=0 Z V"},
      },
      true);
}

// After a subtraction or compare, C means that no borrow occurred: 0 - 1 clears it, 1 - 1 sets it.
// V marks signed overflow, as in 7FFFFFF9 + 7 = 80000000. MOVS changes only N and Z, so a row that
// starts with C V must still end with them. The compare rows name no register in their result,
// which makes the harness check that r0 kept its value.
TEST_F(InterpThumb, AddSubtractMoveCompare) {
  run_table(
      {
          {"adds r0, r1, r2", {0x1888}, "r1=FFFFFFFF r2=1", "r0=0 Z C"},
          {"subs r0, r1, r2", {0x1A88}, "r1=80000000 r2=1", "r0=7FFFFFFF C V"},
          {"adds r0, r1, #7", {0x1DC8}, "r1=7FFFFFF9", "r0=80000000 N V"},
          {"subs r0, r1, #1", {0x1E48}, "r1=0", "r0=FFFFFFFF N"},
          {"movs r0, #0", {0x2000}, "C V", "r0=0 Z C V"},
          {"movs r7, #255", {0x27FF}, "N Z", "r7=FF"},
          {"cmp r0, #1", {0x2801}, "r0=1", "Z C"},
          {"cmp r0, #2", {0x2802}, "r0=1", "N"},
          {"adds r0, #200", {0x30C8}, "r0=FFFFFF38", "r0=0 Z C"},
          {"subs r3, #1", {0x3B01}, "r3=80000000", "r3=7FFFFFFF C V"},
      },
      true);
}

// Register shifts use only the low byte of r1, so a count of 101 shifts by 1. A count of 0 keeps C
// but still sets N and Z. At 20 (32) LSL gives 0 with C from bit 0; at 21 C is clear too. ROR by
// 20 leaves the value as it is and copies bit 31 to C. SBC subtracts one more when C is clear: 5 -
// 5 gives FFFFFFFF. MULS is expected to keep C and V on both CPUs.
TEST_F(InterpThumb, AluOperations) {
  run_table(
      {
          {"ands r0, r1", {0x4008}, "r0=F0F0 r1=FF00 C V", "r0=F000 C V"},
          {"eors r0, r1", {0x4048}, "r0=F r1=F", "r0=0 Z"},
          {"lsls r0, r1", {0x4088}, "r0=5 r1=0 C", "r0=5 C"},
          {"lsls r0, r1", {0x4088}, "r0=1 r1=101", "r0=2"},
          {"lsls r0, r1", {0x4088}, "r0=1 r1=20", "r0=0 Z C"},
          {"lsls r0, r1", {0x4088}, "r0=1 r1=21 C", "r0=0 Z"},
          {"lsrs r0, r1", {0x40C8}, "r0=4 r1=2 C", "r0=1"},
          {"lsrs r0, r1", {0x40C8}, "r0=80000000 r1=20", "r0=0 Z C"},
          {"asrs r0, r1", {0x4108}, "r0=80000000 r1=40", "r0=FFFFFFFF N C"},
          {"asrs r0, r1", {0x4108}, "r0=80000000 r1=0", "r0=80000000 N"},
          {"adcs r0, r1", {0x4148}, "r0=FFFFFFFF r1=0 C", "r0=0 Z C"},
          {"adcs r0, r1", {0x4148}, "r0=7FFFFFFF r1=0 C", "r0=80000000 N V"},
          {"sbcs r0, r1", {0x4188}, "r0=5 r1=5", "r0=FFFFFFFF N"},
          {"sbcs r0, r1", {0x4188}, "r0=5 r1=5 C", "r0=0 Z C"},
          {"rors r0, r1", {0x41C8}, "r0=1 r1=1", "r0=80000000 N C"},
          {"rors r0, r1", {0x41C8}, "r0=80000000 r1=20", "r0=80000000 N C"},
          {"rors r0, r1", {0x41C8}, "r0=1 r1=0 C", "r0=1 C"},
          {"tst r0, r1", {0x4208}, "r0=1 r1=2", "Z"},
          {"negs r0, r1", {0x4248}, "r1=80000000", "r0=80000000 N V"},
          {"negs r0, r1", {0x4248}, "r1=0", "r0=0 Z C"},
          {"negs r0, r1", {0x4248}, "r1=1", "r0=FFFFFFFF N"},
          {"cmp r0, r1", {0x4288}, "r0=1 r1=2", "N"},
          {"cmn r0, r1", {0x42C8}, "r0=FFFFFFFF r1=1", "Z C"},
          {"orrs r0, r1", {0x4308}, "r0=F0 r1=F", "r0=FF"},
          {"muls r0, r1, r0", {0x4348}, "r0=0 r1=5 C V", "r0=0 Z C V"},
          {"muls r0, r1, r0", {0x4348}, "r0=FFFFFFFF r1=FFFFFFFF", "r0=1"},
          {"muls r0, r1, r0", {0x4348}, "r0=10000 r1=8000", "r0=80000000 N"},
          {"bics r0, r1", {0x4388}, "r0=FF r1=F", "r0=F0"},
          {"mvns r0, r1", {0x43C8}, "r1=0", "r0=FFFFFFFF N"},
      },
      true);
}

// ADD and MOV in this group leave the flags alone, hence the Z that survives the first row; CMP is
// the one that sets them. Reading r15 gives the instruction's address plus 4, without rounding:
// 02100004 for the first halfword, 02100006 behind a NOP.
TEST_F(InterpThumb, HiRegisterOperations) {
  run_table(
      {
          {"add r0, r8", {0x4440}, "r0=1 r8=2 Z", "r0=3 Z"},
          {"add r8, r0", {0x4480}, "r0=1 r8=2", "r8=3"},
          {"add r12, r12", {0x44E4}, "r12=7", "r12=E"},
          {"mov r9, r0", {0x4681}, "r0=77", "r9=77"},
          {"mov r0, pc", {0x4678}, "", "r0=02100004"},
          {"nop; mov r0, pc", {0x46C0, 0x4678}, "", "r0=02100006"},
          {"add r0, pc", {0x4478}, "r0=10", "r0=02100014"},
          {"cmp r8, r9", {0x45C8}, "r8=1 r9=2", "N"},
          {"cmp r0, r8", {0x4540}, "r0=80000000 r8=1", "C V"},
      },
      true);
}

// The immediates count words: FF encodes 1020 and 7F encodes 508. In the first row the PC reads
// 02100004, so the literal is fetched from 02100008, the fifth halfword, with its low half stored
// first. Rows with a literal carry their own BX LR, since the one the harness appends comes after
// the data and execution would run into the literal.
TEST_F(InterpThumb, PcAndSpRelative) {
  run_table(
      {
          {"ldr r0, [pc, #4]; bx lr; nop; nop; .word 0x12345678",
           {0x4801, 0x4770, 0x46C0, 0x46C0, 0x5678, 0x1234},
           "",
           "r0=12345678"},
          // from a halfword address the PC is rounded down to a word first
          {"nop; ldr r0, [pc, #4]; bx lr; nop; .word 0x12345678",
           {0x46C0, 0x4801, 0x4770, 0x46C0, 0x5678, 0x1234},
           "",
           "r0=12345678"},
          {"add r0, pc, #4", {0xA001}, "", "r0=02100008"},
          {"nop; add r0, pc, #4", {0x46C0, 0xA001}, "", "r0=02100008"},
          {"add r0, sp, #1020", {0xA8FF}, "r13=02200000", "r0=022003FC"},
          {"add sp, #508", {0xB07F}, "r13=02200000", "r13=022001FC"},
          {"sub sp, #508", {0xB0FF}, "r13=02200200", "r13=02200004"},
          {"str r0, [sp, #8]", {0x9002}, "r0=5 r13=02200000", "[02200008]=5"},
          {"ldr r0, [sp, #1020]", {0x98FF}, "r13=02200000 [022003FC]=7", "r0=7"},
      },
      true);
}

// A misaligned LDR reads the aligned word and rotates it: 11223344 at offset 1 gives 44112233. Odd
// halfword loads differ by CPU, so those rows come in pairs ending in 9 or 7. The ARM9 ignores bit
// 0 and gets 3344; the ARM7 rotates the halfword to 44000033, and its LDRSH sign-extends just the
// byte B3. Narrow stores must leave the rest of the word intact, as in 5678BBBB, and the largest
// offsets check the scaling by access size.
TEST_F(InterpThumb, LoadsAndStores) {
  run_table(
      {
          {"str r0, [r1, r2]", {0x5088}, "r0=AB r1=02200000 r2=4", "[02200004]=AB"},
          {"strh r0, [r1, r2]",
           {0x5288},
           "r0=12345678 r1=02200000 r2=2 [02200000]=AAAABBBB",
           "[02200000]=5678BBBB"},
          {"strb r0, [r1, r2]", {0x5488}, "r0=1FF r1=02200000 r2=1", "[02200000]=FF00"},
          {"ldrsb r0, [r1, r2]", {0x5688}, "r1=02200000 r2=3 [02200000]=80000000", "r0=FFFFFF80"},
          {"ldr r0, [r1, r2]", {0x5888}, "r1=02200000 r2=1 [02200000]=11223344", "r0=44112233"},
          {"ldrh r0, [r1, r2]", {0x5A88}, "r1=02200000 r2=2 [02200000]=80011234", "r0=8001"},
          {"ldrb r0, [r1, r2]", {0x5C88}, "r1=02200000 r2=2 [02200000]=80011234", "r0=1"},
          {"ldrsh r0, [r1, r2]", {0x5E88}, "r1=02200000 r2=2 [02200000]=80011234", "r0=FFFF8001"},
          {"str r0, [r1, #124]", {0x67C8}, "r0=5 r1=02200000", "[0220007C]=5"},
          {"ldr r0, [r1, #4]", {0x6848}, "r1=02200000 [02200004]=99", "r0=99"},
          {"strb r0, [r1, #31]", {0x77C8}, "r0=12 r1=02200000", "[0220001C]=12000000"},
          {"ldrb r0, [r1, #3]", {0x78C8}, "r1=02200000 [02200000]=AB000000", "r0=AB"},
          {"strh r0, [r1, #62]", {0x87C8}, "r0=FFFF r1=02200000", "[0220003C]=FFFF0000"},
          {"ldrh r0, [r1, #2]", {0x8848}, "r1=02200000 [02200000]=BEEF0000", "r0=BEEF"},
          {"ldrh r0, [r1, r2]", {0x5A88}, "r1=02200000 r2=1 [02200000]=11223344", "r0=3344", 9},
          {"ldrh r0, [r1, r2]", {0x5A88}, "r1=02200000 r2=1 [02200000]=11223344", "r0=44000033", 7},
          {"ldrsh r0, [r1, r2]", {0x5E88}, "r1=02200000 r2=1 [02200000]=1122B344", "r0=FFFFB344", 9},
          {"ldrsh r0, [r1, r2]", {0x5E88}, "r1=02200000 r2=1 [02200000]=1122B344", "r0=FFFFFFB3", 7},
      },
      true);
}

// The lowest register goes to the lowest address: three pushed words move r13 from 02200100 to
// 022000F4, with r0 there. When STMIA lists its own base, the old value is stored if the base is
// the lowest register listed. Otherwise the CPUs differ: the ARM9 still stores 02200000, the ARM7
// the updated 02200008. In the last row r4 ends as 104, its default, because POP undoes the MOVS.
TEST_F(InterpThumb, PushPopAndMultiples) {
  run_table(
      {
          {"push {r0, r1, lr}",
           {0xB503},
           "r0=1 r1=2 r13=02200100",
           "r13=022000F4 [022000F4]=1 [022000F8]=2 [022000FC]=02F00001"},
          {"pop {r0, r1}", {0xBC03}, "r13=02200000 [02200000]=A [02200004]=B", "r0=A r1=B r13=02200008"},
          {"push {r4-r7}; pop {r0-r3}", {0xB4F0, 0xBC0F}, "r4=4 r5=5 r6=6 r7=7", "r0=4 r1=5 r2=6 r3=7"},
          {"stmia r0!, {r1, r2}", {0xC006}, "r0=02200000 r1=1 r2=2", "r0=02200008 [02200000]=1 [02200004]=2"},
          {"ldmia r0!, {r1, r2}", {0xC806}, "r0=02200000 [02200000]=A [02200004]=B", "r0=02200008 r1=A r2=B"},
          // a load whose base is listed keeps the loaded value
          {".hword 0xC803 @ ldmia r0!, {r0, r1}",
           {0xC803},
           "r0=02200000 [02200000]=A [02200004]=B",
           "r0=A r1=B"},
          {".hword 0xC903 @ ldmia r1!, {r0, r1}",
           {0xC903},
           "r1=02200000 [02200000]=A [02200004]=B",
           "r0=A r1=B"},
          {".hword 0xC003 @ stmia r0!, {r0, r1}",
           {0xC003},
           "r0=02200000 r1=1",
           "r0=02200008 [02200000]=02200000 [02200004]=1"},
          {".hword 0xC103 @ stmia r1!, {r0, r1}",
           {0xC103},
           "r0=5 r1=02200000",
           "r1=02200008 [02200000]=5 [02200004]=02200000",
           9},
          {".hword 0xC103 @ stmia r1!, {r0, r1}",
           {0xC103},
           "r0=5 r1=02200000",
           "r1=02200008 [02200000]=5 [02200004]=02200008",
           7},
          // POP of the PC returns to the caller on both CPUs (odd return address)
          {"push {r4, lr}; movs r4, #9; pop {r4, pc}",
           {0xB510, 0x2409, 0xBD10},
           "r13=02200100",
           "r4=104 r13=02200100"},
      },
      true);
}

// An empty list moves the base by 0x40; the ARM7 also transfers r15 (a load
// of it stays in Thumb state).
TEST_F(InterpThumb, MultiplesWithAnEmptyList) {
  // The step is 0x40 because the base moves as if all sixteen registers were listed. PUSH stores
  // at the new, lowest address. On the ARM9 the word keeps the 0 from the reset, and a load row
  // returns through the appended BX LR. On the ARM7 the load itself jumps to 02F00000, which is
  // why that word holds the return address; the run must still end at the odd 02F00001.
  run_table(
      {
          {".hword 0xC800 @ ldmia r0!, {}", {0xC800}, "r0=02200000 [02200000]=02F00000", "r0=02200040", 9},
          {".hword 0xC800 @ ldmia r0!, {}", {0xC800}, "r0=02200000 [02200000]=02F00000", "r0=02200040", 7},
          {".hword 0xC000 @ stmia r0!, {}", {0xC000}, "r0=02200000", "r0=02200040 [02200000]=0", 9},
          {".hword 0xC000 @ stmia r0!, {}", {0xC000}, "r0=02200000", "r0=02200040 [02200000]=02100004", 7},
          {".hword 0xB400 @ push {}", {0xB400}, "r13=02200040", "r13=02200000 [02200000]=0", 9},
          {".hword 0xB400 @ push {}", {0xB400}, "r13=02200040", "r13=02200000 [02200000]=02100004", 7},
          {".hword 0xBC00 @ pop {}", {0xBC00}, "r13=02200000 [02200000]=02F00000", "r13=02200040", 9},
          {".hword 0xBC00 @ pop {}", {0xBC00}, "r13=02200000 [02200000]=02F00000", "r13=02200040", 7},
      },
      true);
}

// The last number in a row is the budget use. Forward branches cost 0, and the loop costs 2
// because BNE is taken twice while r0 counts from 3 to 0. The lone prefix at 02100002 leaves
// 02100006 in r14, and the suffix adds 5 halfwords to reach 02100010. BX PC reads an even address
// and so enters ARM state, whereas MOV and ADD to the PC stay in Thumb. BLX rounds its target down
// to a word, 0210000A to 02100008, and runs on the ARM9 only.
TEST_F(InterpThumb, Branches) {
  run_table(
      {
          {"b 1f; movs r0, #1; 1: movs r1, #2", {0xE000, 0x2001, 0x2102}, "", "r1=2", 0, 0},
          {"movs r0, #3; 1: subs r0, #1; bne 1b", {0x2003, 0x3801, 0xD1FD}, "", "r0=0 Z C", 0, 2},
          {"cmp r0, r0; bne 1f; movs r1, #1; 1: movs r2, #2",
           {0x4280, 0xD100, 0x2101, 0x2202},
           "",
           "r1=1 r2=2 C",
           0,
           0},
          {"movs r0, #1; cmp r0, #2; bgt 1f; movs r1, #1; 1: movs r2, #2",
           {0x2001, 0x2802, 0xDC00, 0x2101, 0x2202},
           "",
           "r0=1 r1=1 r2=2",
           0,
           0},
          {"movs r0, #1; cmp r0, #2; blt 1f; movs r1, #1; 1: movs r2, #2",
           {0x2001, 0x2802, 0xDB00, 0x2101, 0x2202},
           "",
           "r0=1 r2=2",
           0,
           0},
          // a BL pair is one call: the return comes back behind the pair
          {"push {lr}; bl 1f; pop {pc}; 1: movs r0, #9; bx lr",
           {0xB500, 0xF000, 0xF801, 0xBD00, 0x2009, 0x4770},
           "",
           "r0=9 r14=02100007",
           0,
           2},
          // a prefix met alone sets r14; the suffix met alone completes the call from it
          {"mov r7, lr; .hword 0xF000; mov r1, lr; .hword 0xF805; mov lr, r7; bx lr; nop; nop; movs r0, #1; "
           "bx lr",
           {0x4677, 0xF000, 0x4671, 0xF805, 0x46BE, 0x4770, 0x46C0, 0x46C0, 0x2001, 0x4770},
           "",
           "r0=1 r1=02100006 r7=02F00001",
           0,
           2},
          {"bx pc; nop; .arm; mov r0, #6; bx lr",
           {0x4778, 0x46C0, 0x0006, 0xE3A0, 0xFF1E, 0xE12F},
           "",
           "r0=6"},
          {"adr r1, 1f; mov pc, r1; movs r0, #1; .align 2; 1: movs r0, #2",
           {0xA101, 0x468F, 0x2001, 0x46C0, 0x2002, 0x46C0},
           "",
           "r0=2 r1=02100008"},
          {"movs r1, #2; add pc, r1; movs r0, #1; movs r0, #2; movs r0, #3",
           {0x2102, 0x448F, 0x2001, 0x2002, 0x2003},
           "",
           "r0=3 r1=2"},
          {"push {lr}; blx 1f; pop {pc}; .align 2; .arm; 1: mov r0, #3; bx lr",
           {0xB500, 0xF000, 0xE802, 0xBD00, 0x0003, 0xE3A0, 0xFF1E, 0xE12F},
           "",
           "r0=3 r14=02100007",
           9},
          {"push {lr}; adr r1, 1f; blx r1; pop {pc}; .align 2; .arm; 1: mov r0, #4; bx lr",
           {0xB500, 0xA101, 0x4788, 0xBD00, 0x0004, 0xE3A0, 0xFF1E, 0xE12F},
           "",
           "r0=4 r1=02100008 r14=02100007",
           9},
      },
      true);
}

// r0 holds the starting value, r1 the address and r2 the length in bytes. The words are
// little-endian, so memory holds the bytes 31 to 39 in rising order, and the odd length of 9
// reaches into the third word. Apart from r0, the registers compared must come back unchanged and
// the flags clear.
TEST_F(InterpThumb, GetCrc16ThroughSwi) {
  char const* data = "r0=FFFF r1=02200000 r2=9 [02200000]=34333231 [02200004]=38373635 [02200008]=39";
  run_table({{"swi 0x0E", {0xDF0E}, data, "r0=4B37"}}, true);
}

}  // namespace
