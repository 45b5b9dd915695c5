# The release tarball: NAME.tar.gz in OUTPUT_DIR, holding the tracked files
# of the commit checked out in SOURCE_DIR under the folder NAME/. Untracked
# files and build folders never go in. Script mode (the dist target):
#
#   cmake -DGIT=/usr/bin/git -DSOURCE_DIR=. -DNAME=tornavel-0.10 -DOUTPUT_DIR=build -P dist.cmake
#
# Refuses a work tree whose tracked files have changes not committed (the
# tarball would not hold them), and a source tree that is not a git checkout
# of its own (for example one unpacked from such a tarball).

cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR NAME OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "dist.cmake: ${var} is not set")
  endif()
endforeach()

if(NOT GIT OR NOT EXISTS "${GIT}")
  message(FATAL_ERROR "dist: git is not installed; the release tarball is made with git archive "
                      "from a clone of the repository")
endif()

# The source tree must be the top of a git work tree itself, not a folder
# inside some other checkout.
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE rc)
file(REAL_PATH "${SOURCE_DIR}" source)
if(rc EQUAL 0)
  file(REAL_PATH "${top}" top)
endif()
if(NOT rc EQUAL 0 OR NOT top STREQUAL source)
  message(FATAL_ERROR "dist: ${SOURCE_DIR} is not a git checkout (a tree unpacked from a release "
                      "tarball is not one); the release tarball is made from a clone of the "
                      "repository")
endif()

execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                OUTPUT_VARIABLE changes RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dist: git status failed in ${SOURCE_DIR}")
endif()
if(NOT changes STREQUAL "")
  message(FATAL_ERROR "dist: the work tree has uncommitted changes, which the tarball would not "
                      "hold; commit or stash them first:\n${changes}")
endif()

# Written under a temporary name and renamed, so that a failed run leaves no
# partial tarball behind.
set(tarball "${OUTPUT_DIR}/${NAME}.tar.gz")
set(partial "${OUTPUT_DIR}/${NAME}.tar.gz.part")
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" archive --format=tar.gz "--prefix=${NAME}/"
                        "--output=${partial}" HEAD
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "dist: git archive failed (${rc})")
endif()
file(RENAME "${partial}" "${tarball}")
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
message(STATUS "dist: ${tarball} (commit ${commit})")
