# Tests of the terminal backend beyond the unit tests in test_*.cpp.

# The renderer's oracle: libvterm emulates the terminal the bytes go to.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
target_link_libraries(durgapp_tests PRIVATE PkgConfig::VTERM util)
