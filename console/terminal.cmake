# The console on a real terminal: key decoder, renderer and the runtime.
target_sources(durgcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keydecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vtrender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp
)
