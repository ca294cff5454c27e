# spin: each CPU's program is one branch to itself at its entry (the ARM7's
# at 03800000), with identity-only modules, so both spin in the interpreter
# until the VBlank limit.
cart_program(spin_arm9 SOURCE ${CART_SRC}/spin/program.S LIST ${CART_SRC}/spin/none.list CODE ZSPN)
cart_program(spin_arm7 SOURCE ${CART_SRC}/spin/program.S SCRIPT ${CART_SRC}/spin/arm7.ld
             LIST ${CART_SRC}/spin/none.list CODE ZSPN)
cart_image(spin TITLE "TEST SPIN" CODE ZSPN ARM9 spin_arm9 ARM7 spin_arm7
           EXPECT ${CART_SRC}/spin/expect.txt MODULES SPIN_ARM9 SPIN_ARM7)
