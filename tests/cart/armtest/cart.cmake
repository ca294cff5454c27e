# armtest: ARM-state instruction cases on both CPUs (one source, assembled
# as ARMv5TE for the ARM9 and ARMv4T for the ARM7), with identity-only
# modules, so that both programs run in the interpreter.
foreach(cpu 9 7)
  cart_program(armtest_arm${cpu} SOURCE ${CART_SRC}/armtest/program.S
               LIST ${CART_SRC}/armtest/none.list CODE ZART)
  add_custom_command(OUTPUT ${CART_OBJ}/armtest_arm${cpu}.elf APPEND
                     DEPENDS ${CART_SRC}/armtest/selfcheck.inc)
endforeach()
cart_image(armtest TITLE "TEST ARM" CODE ZART ARM9 armtest_arm9 ARM7 armtest_arm7
           EXPECT ${CART_SRC}/armtest/expect.txt MODULES ARMTEST_ARM9 ARMTEST_ARM7)
