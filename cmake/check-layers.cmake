# Fails when a source under src/ includes a header of a layer above its own.
# The layers, from the bottom up (a folder may include its own layer's
# headers and those of the layers under it):
#   0  platform/, runtime/
#   1  path/
#   2  file/, console/
#   3  tool/
# Inside layer 2, a channel is a file and a file reports through the
# channels. That one mutual need stays confined to the pair: a unit of file/
# may include a header of console/ only where ALLOWED_FILE_TO_CONSOLE below
# names it, so that no other unit of file/ closes a loop through console/.
# Every include is checked, "..." and <...> alike, whatever the unit is
# built for (both platform halves).
# Usage: cmake -DSOURCE_DIR=<top of the tree> -P check-layers.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<top of the tree> -P check-layers.cmake")
endif()

set(RANK_platform 0)
set(RANK_runtime 0)
set(RANK_path 1)
set(RANK_file 2)
set(RANK_console 2)
set(RANK_tool 3)
set(LAYER_0 "platform+runtime")
set(LAYER_1 "path")
set(LAYER_2 "file+console")
set(LAYER_3 "tool")
set(ALLOWED_FILE_TO_CONSOLE
    "file/moFile.cpp -> console/out.h"
    "file/moFile.cpp -> console/shown.h")

set(src ${SOURCE_DIR}/src)
file(GLOB_RECURSE units RELATIVE ${src} ${src}/*.h ${src}/*.cpp)
if(NOT units)
  message(FATAL_ERROR "no sources found under ${src}")
endif()

set(faults 0)
set(checked 0)
foreach(unit IN LISTS units)
  string(REGEX MATCH "^[^/]+" folder "${unit}")
  if(NOT DEFINED RANK_${folder})
    message(SEND_ERROR "src/${unit}: its folder ${folder}/ belongs to no layer")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  get_filename_component(unit_dir "${unit}" DIRECTORY)
  file(STRINGS ${src}/${unit} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    # A name with a folder is taken from the include root src/; a bare name,
    # or one that climbs with "..", from the unit's own folder when it is
    # there (else it is a system header).
    if(header MATCHES "^\\.\\./|/\\.\\./|^\\./" OR NOT header MATCHES "/")
      get_filename_component(resolved "${src}/${unit_dir}/${header}" ABSOLUTE)
      if(NOT EXISTS "${resolved}")
        continue()
      endif()
      file(RELATIVE_PATH header "${src}" "${resolved}")
    endif()
    string(REGEX MATCH "^[^/]+" target "${header}")
    if(NOT DEFINED RANK_${target} OR header STREQUAL target)
      continue()  # a system header
    endif()
    math(EXPR checked "${checked} + 1")
    if(RANK_${target} GREATER RANK_${folder})
      set(from ${RANK_${folder}})
      set(to ${RANK_${target}})
      message(SEND_ERROR "src/${unit} includes ${header}: a header of the ${LAYER_${to}} layer, "
                         "above the ${LAYER_${from}} layer of src/${folder}/")
      math(EXPR faults "${faults} + 1")
    elseif(folder STREQUAL "file" AND target STREQUAL "console")
      list(FIND ALLOWED_FILE_TO_CONSOLE "${unit} -> ${header}" allowed)
      if(allowed EQUAL -1)
        message(SEND_ERROR "src/${unit} includes ${header}: the file units reach the console "
                           "units only through file/moFile.cpp (out.h and shown.h)")
        math(EXPR faults "${faults} + 1")
      endif()
    endif()
  endforeach()
endforeach()

list(LENGTH units count)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) against the layers in ${count} files")
endif()
message(STATUS "${count} files under src/, ${checked} includes of the tree's headers, all downward")
