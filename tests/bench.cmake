# The side-by-side benchmark's own analysis (bench/test_analysis.py): the
# screen model, frames from reads, fades and their steps, on made-up output.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME Bench.Analysis
           COMMAND ${Python3_EXECUTABLE} -B -m unittest discover -s ${CMAKE_SOURCE_DIR}/bench -p "test_*.py")
endif()
