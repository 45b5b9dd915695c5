# Runs the layers' include check (cmake/check-layers.cmake) over small trees
# made for the purpose, one per case, and fails when the check lets a wrong
# include through or refuses a right one.
# Usage: cmake -DCHECK=<check-layers.cmake> -DWORK_DIR=<scratch> -P include_layers_cases.cmake

# Each case: the name, the unit, the line it holds, and whether the check
# passes. Every tree also holds the headers that the lines name.
set(cases
    "upward from path|path/moPath.cpp|#include \"tool/driver.h\"|fail"
    "upward from platform, angle brackets|platform/files.cpp|#include <file/moFile.h>|fail"
    "upward by a relative name|path/moPath.cpp|#include \"../tool/driver.h\"|fail"
    "upward from runtime|runtime/globals.cpp|#  include \"path/moPath.h\"|fail"
    "upward from a platform half|platform/posix/files.cpp|#include \"console/out.h\"|fail"
    "a file unit other than moFile.cpp reaches the channels|file/names.cpp|#include \"console/out.h\"|fail"
    "a header of file/ reaches the channels|file/moFile.h|#include \"console/out.h\"|fail"
    "moFile.cpp reaches a console header outside the pair|file/moFile.cpp|#include \"console/keyboard.h\"|fail"
    "moFile.cpp and the channels|file/moFile.cpp|#include \"console/out.h\"|pass"
    "a channel is a file|console/out.cpp|#include \"file/moFile.h\"|pass"
    "downward from tool|tool/driver.cpp|#include \"platform/dos.h\"|pass"
    "within a layer|platform/files.cpp|#include \"runtime/globals.h\"|pass"
    "a half's own header by its bare name|platform/posix/files.cpp|#include \"posix.h\"|pass"
    "system headers|path/moPath.cpp|#include <cstdio>|pass")
set(headers tool/driver.h file/moFile.h path/moPath.h console/out.h console/keyboard.h
            platform/dos.h platform/posix/posix.h runtime/globals.h)

set(failures 0)
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 unit)
  list(GET fields 2 line)
  list(GET fields 3 expected)
  math(EXPR n "${n} + 1")
  set(tree ${WORK_DIR}/case${n})
  file(REMOVE_RECURSE ${tree})
  foreach(header IN LISTS headers)
    file(WRITE ${tree}/src/${header} "#pragma once\n")
  endforeach()
  file(WRITE ${tree}/src/${unit} "// ${name}\n${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    set(got pass)
  else()
    set(got fail)
  endif()
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "${name} (src/${unit}: ${line}): the check gave ${got}, expected ${expected}\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(got STREQUAL "fail" AND NOT out MATCHES "src/${unit} includes")
    message(SEND_ERROR "${name}: the check failed without naming src/${unit}\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${n} cases wrong")
endif()
message(STATUS "${n} cases as expected")
