# The pictures' data in render/artwork_data.cpp is what tools/art/mkart.py
# makes of the drawings in tools/art/ (a drawing changed without the data, or
# the data edited by hand, fails here).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME Artwork.DataIsWhatTheDrawingsMake
           COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_SOURCE_DIR}/tools/art/mkart.py --check)
endif()
