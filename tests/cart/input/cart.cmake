# input: its own ARM9 and ARM7 programs, both identity-only modules (every
# instruction interpreted), so the two cart_program calls and the image
# are spelled out instead of cart(), which gives the common ARM7 program.
cart_program(input_arm9 SOURCE ${CART_SRC}/input/arm9.S LIST ${CART_SRC}/input/arm9.list CODE ZINP)
cart_program(input_arm7 SOURCE ${CART_SRC}/input/arm7.S LIST ${CART_SRC}/input/arm7.list CODE ZINP)
cart_image(input TITLE "TEST INPUT" CODE ZINP ARM9 input_arm9 ARM7 input_arm7
           EXPECT ${CART_SRC}/input/expect.txt MODULES INPUT_ARM9 INPUT_ARM7)
