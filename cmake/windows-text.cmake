# A text file of the Windows download, with CR LF line ends. Script mode:
#
#   cmake -DINPUT=README.md -DOUTPUT=README.txt -P windows-text.cmake
#   cmake -DGROFF=/usr/bin/groff -DINPUT=docs/tornavel.1 -DOUTPUT=tornavel.txt -P windows-text.cmake
#
# With GROFF, INPUT is a manual page, rendered first as plain text (no
# overstriking for bold or underlined words, no terminal escapes), in its
# Windows form (the register "windows" set: what applies to Unix only is left
# out).

cmake_minimum_required(VERSION 3.25)
if(GROFF)
  execute_process(COMMAND "${GROFF}" -man -Tascii -P-cbou -rwindows=1 "${INPUT}"
                  OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "windows-text.cmake: ${GROFF} failed on ${INPUT}: ${rc}")
  endif()
else()
  file(READ "${INPUT}" text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
