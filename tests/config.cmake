# Board settings that do not fit on the main form stop the configuration.
add_test(NAME BuildSettings.BoardTooLongIsRefused
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${CMAKE_BINARY_DIR}/board-check
          "-DDURGAPP_BOARD_NAME=The Very Long Name Of A Board" "-DDURGAPP_BOARD_NUMBER=+1-555-0142-99")
set_tests_properties(BuildSettings.BoardTooLongIsRefused PROPERTIES
  PASS_REGULAR_EXPRESSION "too long:.*has 47 characters")
add_test(NAME BuildSettings.BoardOf39CharactersIsTaken
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${CMAKE_BINARY_DIR}/board-check-39 -DBUILD_TESTING=OFF
          "-DDURGAPP_BOARD_NAME=Twenty Chars Board N" "-DDURGAPP_BOARD_NUMBER=+1-555-01429xyz")
