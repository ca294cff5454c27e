# demo: the picture and the tune of the README's main job (scripts/run-main.sh
# runs it with no argument; tests/e2e/test_demo.py checks its screenshots and
# WAV). Its own ARM9 program, with native bodies for main and the VBlank
# handler, and its own identity-only ARM7 program, so the programs and the
# image are spelled out instead of cart(), which gives the common ARM7.
cart_program(demo_arm9 SOURCE ${CART_SRC}/demo/arm9.S LIST ${CART_SRC}/demo/arm9.list CODE ZDEM)
cart_program(demo_arm7 SOURCE ${CART_SRC}/demo/arm7.S LIST ${CART_SRC}/demo/arm7.list CODE ZDEM)
file(GLOB demo_bodies CONFIGURE_DEPENDS ${CART_SRC}/demo/*.cpp)
list(APPEND CART_MODULE_SRCS ${demo_bodies})
cart_image(demo TITLE "DEMO" CODE ZDEM ARM9 demo_arm9 ARM7 demo_arm7
           EXPECT ${CART_SRC}/demo/expect.txt MODULES DEMO_ARM9 DEMO_ARM7)

# demoi: the same programs (with an identity word of their own) on
# identity-only modules: everything interpreted, interrupt handlers
# included, which must leave the same picture and state as the native
# bodies of demo.
cart_program(demoi_arm9 SOURCE ${CART_SRC}/demo/arm9.S LIST ${CART_SRC}/demo/none.list CODE ZDMI)
cart_program(demoi_arm7 SOURCE ${CART_SRC}/demo/arm7.S LIST ${CART_SRC}/demo/none.list CODE ZDMI)
cart_image(demoi TITLE "DEMO INTERP" CODE ZDMI ARM9 demoi_arm9 ARM7 demoi_arm7
           EXPECT ${CART_SRC}/demo/expect_interp.txt MODULES DEMOI_ARM9 DEMOI_ARM7)
