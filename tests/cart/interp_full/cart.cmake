# interp_full: the full cartridge's programs (with an identity word of their
# own, so that no module of full matches them) on identity-only modules:
# the whole cartridge runs in the interpreter.
cart(interp_full TITLE "TEST INTERP" CODE ZIFL SOURCE ${CART_SRC}/full/arm9.S
     LIST ${CART_SRC}/interp_full/none.list ARM7_LIST ${CART_SRC}/interp_full/none.list)
