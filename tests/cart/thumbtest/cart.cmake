# thumbtest: Thumb-state instruction cases on both CPUs (one source, assembled
# as ARMv5TE for the ARM9 and ARMv4T for the ARM7), with identity-only
# modules, so that both programs run in the interpreter.
foreach(cpu 9 7)
  cart_program(thumbtest_arm${cpu} SOURCE ${CART_SRC}/thumbtest/program.S
               LIST ${CART_SRC}/thumbtest/none.list CODE ZTHB)
  add_custom_command(OUTPUT ${CART_OBJ}/thumbtest_arm${cpu}.elf APPEND
                     DEPENDS ${CART_SRC}/armtest/selfcheck.inc)
endforeach()
cart_image(thumbtest TITLE "TEST THUMB" CODE ZTHB ARM9 thumbtest_arm9 ARM7 thumbtest_arm7
           EXPECT ${CART_SRC}/thumbtest/expect.txt MODULES THUMBTEST_ARM9 THUMBTEST_ARM7)
