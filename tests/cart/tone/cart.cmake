# tone: an ARM7 program of its own that plays every kind of sound channel
# (the cart() helper gives a cartridge the common ARM7 source), and a
# minimal ARM9 program.
cart_program(tone_arm9 SOURCE ${CART_SRC}/tone/arm9.S LIST ${CART_SRC}/tone/arm9.list CODE ZTON)
cart_program(tone_arm7 SOURCE ${CART_SRC}/tone/arm7.S LIST ${CART_SRC}/tone/arm7.list CODE ZTON)
file(GLOB tone_bodies CONFIGURE_DEPENDS ${CART_SRC}/tone/*.cpp)
list(APPEND CART_MODULE_SRCS ${tone_bodies})
cart_image(tone TITLE "TEST TONE" CODE ZTON ARM9 tone_arm9 ARM7 tone_arm7
           EXPECT ${CART_SRC}/tone/expect.txt MODULES TONE_ARM9 TONE_ARM7)
