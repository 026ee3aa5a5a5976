# Faults end to end in tmux: a read-only directory as an unprivileged user,
# signals mid-form, the end of input, random bytes and a storm of resizes.
# Uses the pane helpers of the tmux tests (e2e/tmux_pane.h).
add_executable(durgapp_e2e_faults ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_faults.cpp)
target_link_libraries(durgapp_e2e_faults PRIVATE durgcore GTest::gtest GTest::gtest_main util)
target_compile_definitions(durgapp_e2e_faults PRIVATE DURGAPP_BINARY="$<TARGET_FILE:durgapp>")
add_dependencies(durgapp_e2e_faults durgapp)
gtest_discover_tests(durgapp_e2e_faults DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS e2e)
