cart(dtcm TITLE "TEST DTCM" CODE ZDTC SOURCE ${CART_SRC}/dtcm/arm9.S LIST ${CART_SRC}/dtcm/arm9.list)
