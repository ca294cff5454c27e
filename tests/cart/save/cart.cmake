cart(save TITLE "TEST SAVE" CODE ZSAV SOURCE ${CART_SRC}/save/arm9.S LIST ${CART_SRC}/save/arm9.list)

# The end-to-end checks of the save file (tests/e2e/test_save_*.py) preload
# this library to kill a run between its temporary save file and the rename.
# It stays unsanitized: it only forwards to the C library.
add_library(save_kill_rename SHARED ${CART_SRC}/save/kill_rename.c)
set_target_properties(save_kill_rename PROPERTIES PREFIX "" OUTPUT_NAME kill_rename
                      LIBRARY_OUTPUT_DIRECTORY ${CART_OUT})
target_compile_options(save_kill_rename PRIVATE -fno-sanitize=all)
target_link_options(save_kill_rename PRIVATE -fno-sanitize=all)
target_link_libraries(save_kill_rename PRIVATE ${CMAKE_DL_LIBS})
# built with the test runner, which the checks need anyway
cmake_language(DEFER CALL add_dependencies stagehand-test save_kill_rename)
