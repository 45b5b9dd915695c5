# The test of the Windows download: makes the zip with cpack, unpacks it and
# runs the unpacked tornavel.exe (under Wine, when the build is a cross
# build) on a copy of the sample event file. Script mode:
#
#   cmake -DCPACK=cpack -DBUILD_DIR=build-win64 -DWORK_DIR=dir -DSAMPLE=samples/event.fd
#         [-DEMULATOR=wine-run.sh] [-DOBJDUMP=objdump] -DVERSION=0.10 -P zip-test.cmake
#
# Passes when the zip holds the stripped program and its texts with CR LF
# line ends, a README for Windows users and a manual without what applies to
# Unix only, the program exits with 0, and the copy differs from the sample
# in bytes 3 and 4 only, which hold the new time.

cmake_minimum_required(VERSION 3.25)

foreach(var CPACK BUILD_DIR WORK_DIR SAMPLE VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "zip-test.cmake: ${var} is not set")
  endif()
endforeach()

set(name tornavel-${VERSION}-win64)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/package" "${WORK_DIR}/unpacked")

# The package is made in a directory of the test's own, so that the test
# leaves the zip of the build directory alone.
execute_process(
  COMMAND "${CPACK}" -G ZIP --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}/package"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()
set(zip "${WORK_DIR}/package/${name}.zip")
if(NOT EXISTS "${zip}")
  message(FATAL_ERROR "cpack made no ${name}.zip:\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${zip}"
                WORKING_DIRECTORY "${WORK_DIR}/unpacked" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()
set(top "${WORK_DIR}/unpacked/${name}")
file(GLOB listing RELATIVE "${top}" "${top}/*")
list(SORT listing)
set(expected CHANGELOG.txt LICENSE.txt README.txt tornavel.exe tornavel.txt)
if(NOT listing STREQUAL expected)
  message(FATAL_ERROR "the zip holds ${name}/{${listing}}, not ${name}/{${expected}}")
endif()

# The texts: every line end is CR LF; the manual holds no overstriking
# (backspaces) and no terminal escapes. (file(READ) of text drops the CRs,
# so the bytes are read as hex digits, two to a byte.)
foreach(text LICENSE.txt README.txt CHANGELOG.txt tornavel.txt)
  file(READ "${top}/${text}" hex HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")
  list(JOIN bytes " " bytes)
  string(REGEX MATCHALL "0a" lf "${bytes}")
  string(REGEX MATCHALL "0d 0a" crlf "${bytes}")
  list(LENGTH lf lf)
  list(LENGTH crlf crlf)
  if(lf EQUAL 0 OR NOT lf EQUAL crlf)
    message(FATAL_ERROR "${text}: ${lf} line ends, ${crlf} of them CR LF")
  endif()
  if(bytes MATCHES "(^| )(08|1b)( |$)")
    message(FATAL_ERROR "${text} holds backspaces or terminal escapes")
  endif()
endforeach()
file(STRINGS "${top}/tornavel.txt" manual)
list(FIND manual "NAME" name_line)
if(NOT manual MATCHES "^TORNAVEL\\(1\\)" OR name_line EQUAL -1)
  message(FATAL_ERROR "tornavel.txt is not the rendered manual page")
endif()

# The README is the one for Windows users: unpacking, the program's own
# wild-card expansion, a batch file that tests the exit status (a negative one,
# a run ended by Ctrl-C, too), an hourly Task Scheduler line.
file(READ "${top}/README.txt" readme)
foreach(part "Extract All" "tar -xf ${name}.zip" "Wild cards" "expands them itself"
             "IF %STATUS% LSS 0 GOTO" "schtasks /create" "/sc hourly")
  string(FIND "${readme}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.txt does not hold \"${part}\"")
  endif()
endforeach()

# Neither text speaks of what applies to Unix only.
foreach(text README.txt tornavel.txt)
  file(STRINGS "${top}/${text}" lines)
  foreach(line IN LISTS lines)
    string(TOLOWER "${line}" lower)
    if(lower MATCHES "cron|systemd|systemctl|journalctl|dpkg|/usr/share/doc")
      message(FATAL_ERROR "${text} speaks of Unix only: ${line}")
    endif()
  endforeach()
endforeach()

# The program is stripped: no debug sections left.
if(OBJDUMP)
  execute_process(COMMAND "${OBJDUMP}" -h "${top}/tornavel.exe"
                  OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read tornavel.exe")
  endif()
  if(sections MATCHES "\\.debug_")
    message(FATAL_ERROR "tornavel.exe in the zip is not stripped:\n${sections}")
  endif()
endif()

# The unpacked program on a copy of the sample.
file(COPY_FILE "${SAMPLE}" "${WORK_DIR}/event.fd")
execute_process(
  COMMAND ${EMULATOR} "${top}/tornavel.exe" 7:30 event.fd
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the unpacked tornavel.exe exited with ${rc}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NOT out MATCHES "changing @-event from 06:00 to 07:30 in ")
  message(FATAL_ERROR "unexpected output of the unpacked tornavel.exe:\n${out}")
endif()

file(READ "${SAMPLE}" before HEX)
file(READ "${WORK_DIR}/event.fd" after HEX)
string(LENGTH "${before}" size_before)
string(LENGTH "${after}" size_after)
if(NOT size_before EQUAL size_after)
  message(FATAL_ERROR "the copy has ${size_after} hex digits, the sample ${size_before}")
endif()
# Bytes 3 and 4 are the hex digits 6 to 9: 07 and 1e (30).
string(SUBSTRING "${after}" 6 4 time)
if(NOT time STREQUAL "071e")
  message(FATAL_ERROR "bytes 3 and 4 of the copy are ${time}, not 071e")
endif()
string(SUBSTRING "${before}" 0 6 head_before)
string(SUBSTRING "${after}" 0 6 head_after)
string(SUBSTRING "${before}" 10 -1 rest_before)
string(SUBSTRING "${after}" 10 -1 rest_after)
if(NOT head_before STREQUAL head_after OR NOT rest_before STREQUAL rest_after)
  message(FATAL_ERROR "the copy differs from the sample outside bytes 3 and 4")
endif()
message(STATUS "${name}.zip: ${listing}; tornavel.exe set the copy to 07:30")
