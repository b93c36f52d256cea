# Compresses INPUT into OUTPUT as Debian's packages do (gzip -9n: best
# compression, no name or time stamp in the header, so the same input gives
# the same bytes). GZIP names the program.
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
execute_process(COMMAND "${GZIP}" -9nc "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${GZIP} -9nc ${INPUT} failed: ${status}")
endif()
