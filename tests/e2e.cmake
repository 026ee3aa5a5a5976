# End to end in tmux: durgapp itself in an 80x25 pane, typed at with
# send-keys and read back with capture-pane. Each test has its own tmux
# server and waits on what the pane shows. e2e_tmux: whole runs, keys,
# signals, resizes; e2e_faults: a read-only directory as an unprivileged
# user, signals mid-form, the end of input, random bytes, a storm of resizes.
find_program(DURGAPP_TMUX tmux)
if(NOT DURGAPP_TMUX)
  durg_test_dependency_missing("end-to-end tests skipped: tmux not found (Debian: tmux)")
  return()
endif()
# durg_e2e_tests(TARGET SOURCE [PROPERTY VALUE]...): more test properties after the source.
function(durg_e2e_tests target source)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/e2e/${source})
  target_link_libraries(${target} PRIVATE durg_testsupport GTest::gtest_main util)
  target_compile_definitions(${target} PRIVATE DURGAPP_BINARY="$<TARGET_FILE:durgapp>")
  add_dependencies(${target} durgapp)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS e2e ${ARGN})
endfunction()
durg_e2e_tests(durgapp_e2e e2e_tmux.cpp)
durg_e2e_tests(durgapp_e2e_faults e2e_faults.cpp)
# e2e_telnet: durgapp --telnet behind systemd-socket-activate on 127.0.0.1
# (a test client, Debian's telnet and plink in tmux, fifty callers at once,
# hang-ups, the idle time, random bytes) and durgapp --door32.
find_program(DURGAPP_SOCKET_ACTIVATE systemd-socket-activate)
if(DURGAPP_SOCKET_ACTIVATE)
  durg_e2e_tests(durgapp_e2e_telnet e2e_telnet.cpp)
else()
  durg_test_dependency_missing("telnet end-to-end tests skipped: systemd-socket-activate not found (Debian: systemd)")
endif()

# In xterm under a virtual X server, photographed with xwd: the fade as a
# user sees it in the terminal that passes no COLORTERM on.
find_program(DURGAPP_XVFB Xvfb)
find_program(DURGAPP_XTERM xterm)
find_program(DURGAPP_XWD xwd)
if(DURGAPP_XVFB AND DURGAPP_XTERM AND DURGAPP_XWD AND EXISTS /usr/share/fonts/pc/Px_IBM_VGA8.ttf)
  # One at a time: each starts an X server and photographs its window.
  durg_e2e_tests(durgapp_e2e_xterm e2e_xterm.cpp RESOURCE_LOCK durgapp_x_server)
else()
  durg_test_dependency_missing("xterm end-to-end test skipped: Xvfb, xterm, xwd or the VGA font not found (Debian: xvfb xterm x11-apps fonts-pc)")
endif()
