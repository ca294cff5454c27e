# cube: the 3D scene of the geometry engine and the fixture of the 3D
# renderer and the texture packs; an identity-only ARM9 module (the whole
# program interpreted) and the common ARM7 program.
cart(cube TITLE "TEST CUBE" CODE ZCUB SOURCE ${CART_SRC}/cube/arm9.S LIST ${CART_SRC}/cube/arm9.list)
