# The build keeps the layers' direction: a source of a lower layer that
# includes a header of a higher one does not compile. Each probe is one such
# include, built on demand by its test, which passes only when the compiler
# cannot find the header; the first probes are allowed includes, and build.
# A probe of the program (durgapp) is built with what the program links.
set(_probes
  "allowed|durg_forms|render/ansi.h"
  "allowed|durg_appfile|questionnaire/answers.h"
  "allowed|durgapp|backends/telnet/telnet.h"
  "allowed|durg_testing|driver/driver.h"
  "denied|durg_console|render/ansi.h"
  "denied|durg_console|backends/vt/vtrender.h"
  "denied|durg_vt|backends/tty/terminal.h"
  "denied|durg_render|forms/form.h"
  "denied|durg_render|questionnaire/fields.h"
  "denied|durg_questionnaire|console/console.h"
  "denied|durg_questionnaire|forms/form.h"
  "denied|durg_forms|appfile/appfile.h"
  "denied|durg_appfile|forms/form.h"
  "denied|durg_appfile|render/colorcode.h"
  "denied|durg_appfile|driver/driver.h"
  "denied|durg_driver|backends/tty/terminal.h"
  "denied|durg_driver|backends/telnet/telnet.h"
  "denied|durg_vt|backends/posix/posixio.h"
  "denied|durg_posix|backends/vt/vtbackend.h"
  "denied|durg_clock|console/console.h"
  "denied|durg_tty|backends/telnet/telnetproto.h"
  "denied|durg_console|testing/headless.h"
  "denied|durg_driver|testing/headless.h"
  "denied|durgapp|testing/headless.h"
  "denied|durg_console|backends/clock/clock.h"
  "denied|durg_render|backends/vt/vtrender.h"
  "denied|durg_clock|backends/posix/posixio.h"
  "denied|durg_tty|driver/driver.h"
  "denied|durg_telnet|driver/driver.h"
  "denied|durg_vt|forms/form.h"
  "denied|durg_testing|backends/tty/terminal.h"
)
set(_dir ${CMAKE_CURRENT_BINARY_DIR}/layer-probes)
file(MAKE_DIRECTORY ${_dir})
set(_n 0)
foreach(_p ${_probes})
  string(REPLACE "|" ";" _p "${_p}")
  list(GET _p 0 _kind)
  list(GET _p 1 _layer)
  list(GET _p 2 _header)
  # A probe of a header that is no longer there would pass and prove nothing.
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${_header})
    message(FATAL_ERROR "tests/layers.cmake: the probe's header ${_header} does not exist")
  endif()
  math(EXPR _n "${_n} + 1")
  set(_target layer_probe_${_n})
  file(WRITE ${_dir}/${_target}.cpp "#include \"${_header}\"\n")
  add_library(${_target} OBJECT EXCLUDE_FROM_ALL ${_dir}/${_target}.cpp)
  get_target_property(_type ${_layer} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    get_target_property(_links ${_layer} LINK_LIBRARIES)
    target_link_libraries(${_target} PRIVATE ${_links})
  else()
    target_link_libraries(${_target} PRIVATE ${_layer})
  endif()
  string(REPLACE "/" "_" _name "${_header}")
  string(REPLACE "." "_" _name "${_name}")
  set(_test "Layers.${_layer}_${_kind}_${_name}")
  add_test(NAME ${_test} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${_target})
  # One build at a time in the build tree.
  set_tests_properties(${_test} PROPERTIES RESOURCE_LOCK build-tree)
  if(_kind STREQUAL "denied")
    string(REPLACE "." "\\." _re "${_header}")
    set_tests_properties(${_test} PROPERTIES PASS_REGULAR_EXPRESSION "${_re}: No such file|.${_re}. file not found")
  endif()
endforeach()
