# One static library per layer of the program. A layer's headers are seen by
# the targets that link it, and only by them: each library has an include root
# of its own in the build tree, holding links to the headers of its folder
# alone (not of its sub-folders, which are layers of their own). So
# `#include "forms/form.h"` in render/ does not compile: render links only
# the console, and nothing on its include path holds forms/.
#
#   durg_layer(TARGET FOLDER SOURCE...)
function(durg_layer target folder)
  add_library(${target} STATIC ${ARGN})
  set(_root ${CMAKE_BINARY_DIR}/layers/${target})
  file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  file(REMOVE_RECURSE ${_root})
  file(MAKE_DIRECTORY ${_root}/${folder})
  foreach(_h ${_headers})
    get_filename_component(_name ${_h} NAME)
    file(CREATE_LINK ${_h} ${_root}/${folder}/${_name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${_root})
endfunction()
