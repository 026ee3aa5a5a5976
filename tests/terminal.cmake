# Tests of the terminal backend beyond the unit tests in test_*.cpp.

# The renderer's oracle: libvterm (Debian's libvterm-dev) emulates the
# terminal the bytes go to.
find_path(VTERM_INCLUDE_DIR vterm.h)
find_library(VTERM_LIBRARY vterm)
if(NOT VTERM_INCLUDE_DIR OR NOT VTERM_LIBRARY)
  message(FATAL_ERROR "libvterm is needed by the terminal tests: install libvterm-dev (see .ci/packages)")
endif()
target_include_directories(durgapp_tests PRIVATE ${VTERM_INCLUDE_DIR})
target_link_libraries(durgapp_tests PRIVATE ${VTERM_LIBRARY} util)

# End to end in tmux: durgapp itself in an 80x25 pane, typed at with
# send-keys and read back with capture-pane. Each test has its own tmux
# server and waits on what the pane shows.
add_executable(durgapp_e2e ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_tmux.cpp)
target_link_libraries(durgapp_e2e PRIVATE durgcore GTest::gtest GTest::gtest_main util)
target_compile_definitions(durgapp_e2e PRIVATE DURGAPP_BINARY="$<TARGET_FILE:durgapp>")
add_dependencies(durgapp_e2e durgapp)
gtest_discover_tests(durgapp_e2e DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS e2e)
