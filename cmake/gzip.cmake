# Compresses one file the way Debian packages keep their manual pages and
# changelogs: gzip -9n (best compression, neither the name nor the time in
# the header, so that the same input gives the same bytes). Script mode:
#
#   cmake -DGZIP=/bin/gzip -DINPUT=file -DOUTPUT=file.gz -P gzip.cmake

cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${GZIP}" -9n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip.cmake: ${GZIP} -9n failed on ${INPUT}: ${rc}")
endif()
