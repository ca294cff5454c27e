# ipc: both CPUs have programs of their own (the common ARM7 program is not
# used), so the cartridge is put together from its parts rather than with
# cart(); every routine native.
cart_program(ipc_arm9 SOURCE ${CART_SRC}/ipc/arm9.S LIST ${CART_SRC}/ipc/arm9.list CODE ZIPC)
cart_program(ipc_arm7 SOURCE ${CART_SRC}/ipc/arm7.S LIST ${CART_SRC}/ipc/arm7.list CODE ZIPC)
file(GLOB CART_IPC_BODIES CONFIGURE_DEPENDS ${CART_SRC}/ipc/*.cpp)
list(APPEND CART_MODULE_SRCS ${CART_IPC_BODIES})
cart_image(ipc TITLE "TEST IPC" CODE ZIPC ARM9 ipc_arm9 ARM7 ipc_arm7 EXPECT ${CART_SRC}/ipc/expect.txt
           MODULES IPC_ARM9 IPC_ARM7)

# ipci: the same programs with identity-only modules, run in the
# interpreter from their first instruction.
cart_program(ipci_arm9 SOURCE ${CART_SRC}/ipc/arm9.S LIST ${CART_SRC}/ipc/none.list CODE ZIPI)
cart_program(ipci_arm7 SOURCE ${CART_SRC}/ipc/arm7.S LIST ${CART_SRC}/ipc/none.list CODE ZIPI)
cart_image(ipci TITLE "TEST IPCI" CODE ZIPI ARM9 ipci_arm9 ARM7 ipci_arm7
           EXPECT ${CART_SRC}/ipc/expect_interp.txt MODULES IPCI_ARM9 IPCI_ARM7)
