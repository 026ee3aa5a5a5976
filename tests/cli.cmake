# durgapp's command line: --help, --version, usage errors.
add_test(NAME CommandLine.HelpVersionAndUsageErrors
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli.sh $<TARGET_FILE:durgapp>
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
