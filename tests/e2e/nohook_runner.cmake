# KM1-standin-nohook: the second game's stand-in as a build whose generated
# code has no hook point on the judge routine (the same program and bodies
# as KM1-standin, a module table without the hook), for the game layer's
# no-hook path. Included once the stand-in runners exist.
set(NOHOOK_SI ${CMAKE_BINARY_DIR}/standin)
set(NOHOOK_DIR ${NOHOOK_SI}/km1-nohook)
set(NOHOOK_TABLE ${NOHOOK_DIR}/p_standin_km1_arm9_table.cpp)
file(MAKE_DIRECTORY ${NOHOOK_DIR})
add_custom_command(OUTPUT ${NOHOOK_DIR}/arm9.list
  COMMAND ${Python3_EXECUTABLE} -c
          "import sys; open(sys.argv[2], 'w').write(open(sys.argv[1]).read().replace(' judge hook', ' judge'))"
          ${NOHOOK_SI}/km1/arm9.list ${NOHOOK_DIR}/arm9.list
  DEPENDS ${NOHOOK_SI}/km1/arm9.list
  VERBATIM)
add_custom_command(OUTPUT ${NOHOOK_TABLE}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/cart/carttool.py --readelf ${ARM_READELF}
          --objcopy ${ARM_OBJCOPY} tables --elf ${NOHOOK_SI}/km1/obj/standin_km1_arm9.elf
          --list ${NOHOOK_DIR}/arm9.list --id standin_km1_arm9 --name STANDIN_KZMJ_ARM9 --cpu 9
          --out ${NOHOOK_DIR} --root ${NOHOOK_SI}
  DEPENDS ${NOHOOK_SI}/km1/obj/standin_km1_arm9.elf ${NOHOOK_DIR}/arm9.list ${CMAKE_SOURCE_DIR}/tests/cart/carttool.py
  COMMENT "Writing the km1 stand-in's ARM9 module table without the judge's hook point"
  VERBATIM)
add_custom_target(standin-nohook-table DEPENDS ${NOHOOK_TABLE})
add_dependencies(standin-nohook-table standin-tables)
set(NOHOOK_LIST ${CMAKE_BINARY_DIR}/gen/KM1-standin-nohook_modules.cpp)
stagehand_module_list(${NOHOOK_LIST} standin_km1_arm9 standin_km1_arm7)
stagehand_executable(KM1-standin-nohook
  "${NOHOOK_TABLE};${NOHOOK_SI}/gen/p_standin_km1_arm7_table.cpp;${NOHOOK_SI}/gen/p_standin_km1_arm9_000.cpp"
  ${NOHOOK_LIST})
stagehand_link_game(KM1-standin-nohook)
target_include_directories(KM1-standin-nohook_modules PRIVATE ${CMAKE_SOURCE_DIR}/tests/cart
                           ${CMAKE_SOURCE_DIR}/tests/standin)
add_dependencies(KM1-standin-nohook_modules standin-nohook-table)
add_dependencies(KM1-standin-nohook standin-carts)
