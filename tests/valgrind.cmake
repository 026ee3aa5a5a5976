# Valgrind memcheck on whole headless runs. Only in a build without the
# sanitizers (their runtimes and valgrind do not mix).
if(NOT DURGAPP_SANITIZE AND NOT DURGAPP_FUZZ)
  find_program(DURGAPP_VALGRIND valgrind)
  if(DURGAPP_VALGRIND)
    add_test(NAME valgrind_whole_runs
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/valgrind-run.sh ${DURGAPP_VALGRIND}
                     $<TARGET_FILE:durgapp-screens> ${CMAKE_CURRENT_BINARY_DIR}/valgrind-runs)
    set_tests_properties(valgrind_whole_runs PROPERTIES TIMEOUT 300)
  else()
    message(STATUS "valgrind not found: no memcheck test (install the valgrind package)")
  endif()
endif()
