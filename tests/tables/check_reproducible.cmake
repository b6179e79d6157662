# cmake -DPYTHON=.. -DTABLEGEN=.. -DARGS=<list> -DBUILT=<source> -DOUT=<file> -P check_reproducible.cmake
# Runs the table generator again and fails unless it writes the built source byte for byte.
execute_process(COMMAND ${PYTHON} ${TABLEGEN} ${ARGS} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tablegen ${ARGS} failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILT} ${OUT} RESULT_VARIABLE differ)
file(REMOVE ${OUT})
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "tablegen ${ARGS} wrote a different ${BUILT}")
endif()
