# cmake -DIN=file -DOUT=file.gz -P gzip.cmake: compresses IN the way Debian
# wants it (best compression, no name or time stamp inside).
execute_process(COMMAND gzip -9nc "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip ${IN} failed: ${rc}")
endif()
