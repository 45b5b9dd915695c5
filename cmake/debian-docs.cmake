# Writes the documents a Debian package carries in /usr/share/doc/<package>,
# from the sources' own: run in script mode at build time.
#
#   cmake -DWHAT=changelog -DINPUT=CHANGELOG.md -DOUTPUT=changelog
#         -DPACKAGE=tornavel -DVERSION=0.10 -DMAINTAINER="Name <address>" -P debian-docs.cmake
#   cmake -DWHAT=copyright -DINPUT=LICENSE -DOUTPUT=copyright
#         -DPACKAGE=tornavel -DMAINTAINER="Name <address>" -P debian-docs.cmake
#
# changelog: CHANGELOG.md in the format of a Debian changelog (the file a
# native package keeps as changelog.gz). Each entry of CHANGELOG.md is a
# heading "## <version> (<yyyy>-<mm>-<dd>)" with lines under it: "- " begins
# an item, an indented line continues it, any other line is text of the
# entry. The newest entry must be the package's version.
#
# copyright: LICENSE (the MIT licence) as a machine-readable copyright file
# (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/), in
# which the MIT licence is called Expat.

cmake_minimum_required(VERSION 3.25)

foreach(var WHAT INPUT OUTPUT PACKAGE MAINTAINER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "debian-docs.cmake: ${var} is not set")
  endif()
endforeach()

# The lines of INPUT as a list. Semicolons and brackets, which a CMake list
# would take as its own syntax, travel as placeholders.
file(READ "${INPUT}" content)
string(REPLACE "\r" "" content "${content}")
string(REPLACE ";" "<:semicolon:>" content "${content}")
string(REPLACE "[" "<:open:>" content "${content}")
string(REPLACE "]" "<:close:>" content "${content}")
string(REGEX REPLACE "\n$" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

function(write_text file text)
  string(REPLACE "<:semicolon:>" ";" text "${text}")
  string(REPLACE "<:open:>" "[" text "${text}")
  string(REPLACE "<:close:>" "]" text "${text}")
  file(WRITE "${file}" "${text}")
endfunction()

# The day of the week of a date, as RFC 5322 names it.
function(day_of_week year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR dow "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${dow} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

if(WHAT STREQUAL "changelog")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(text "")
  set(entry "")      # the version of the entry being read, or empty
  set(body "")       # its lines, converted
  set(trailer "")
  set(first "")
  macro(end_entry)
    if(entry)
      string(REGEX REPLACE "^\n+" "" body "${body}")
      string(REGEX REPLACE "\n+$" "" body "${body}")
      if(body STREQUAL "")
        message(FATAL_ERROR "debian-docs.cmake: the entry ${entry} of ${INPUT} is empty")
      endif()
      string(APPEND text "${PACKAGE} (${entry}) unstable; urgency=medium\n\n${body}\n\n${trailer}\n")
    endif()
  endmacro()
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      end_entry()
      if(NOT text STREQUAL "")
        string(APPEND text "\n")
      endif()
      set(entry "${CMAKE_MATCH_1}")
      set(year "${CMAKE_MATCH_2}")
      math(EXPR month "1${CMAKE_MATCH_3} - 100")
      math(EXPR day "1${CMAKE_MATCH_4} - 100")
      if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
        message(FATAL_ERROR "debian-docs.cmake: bad date in ${INPUT}: ${line}")
      endif()
      if(first STREQUAL "")
        set(first "${entry}")
      endif()
      day_of_week(${year} ${month} ${day} dow)
      math(EXPR month_index "${month} - 1")
      list(GET months ${month_index} month_name)
      if(day LESS 10)
        set(day "0${day}")
      endif()
      set(trailer " -- ${MAINTAINER}  ${dow}, ${day} ${month_name} ${year} 00:00:00 +0000")
      set(body "")
    elseif(line MATCHES "^## ")
      message(FATAL_ERROR "debian-docs.cmake: a heading of ${INPUT} without \"<version> (<yyyy>-<mm>-<dd>)\": ${line}")
    elseif(entry)
      if(line MATCHES "^[ \t]*$")
        string(APPEND body "\n")
      elseif(line MATCHES "^- (.*)")
        string(APPEND body "  * ${CMAKE_MATCH_1}\n")
      elseif(line MATCHES "^  +(.*)")
        string(APPEND body "    ${CMAKE_MATCH_1}\n")
      else()
        string(APPEND body "  ${line}\n")
      endif()
    endif()
  endforeach()
  end_entry()
  if(DEFINED VERSION AND NOT first STREQUAL VERSION)
    message(FATAL_ERROR "debian-docs.cmake: the newest entry of ${INPUT} is \"${first}\", not the version ${VERSION}")
  endif()
  write_text("${OUTPUT}" "${text}")

elseif(WHAT STREQUAL "copyright")
  # LICENSE: a title, the copyright line, then the licence text.
  set(holder "")
  set(license "")
  set(seen_holder FALSE)
  foreach(line IN LISTS lines)
    if(NOT seen_holder)
      if(line MATCHES "^Copyright \\([cC]\\) (.+)$")
        set(holder "${CMAKE_MATCH_1}")
        set(seen_holder TRUE)
      endif()
      continue()
    endif()
    if(line MATCHES "^[ \t]*$")
      if(NOT license STREQUAL "")
        string(APPEND license " .\n")
      endif()
    else()
      string(APPEND license " ${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "( \\.\n)+$" "" license "${license}")
  if(holder STREQUAL "" OR license STREQUAL "")
    message(FATAL_ERROR "debian-docs.cmake: ${INPUT} has no \"Copyright (c)\" line followed by the licence")
  endif()
  string(CONCAT text
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: Tornavel\n"
    "Upstream-Contact: ${MAINTAINER}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holder}\n"
    "License: Expat\n"
    "\n"
    "License: Expat\n"
    "${license}")
  write_text("${OUTPUT}" "${text}")
else()
  message(FATAL_ERROR "debian-docs.cmake: WHAT is changelog or copyright, not ${WHAT}")
endif()
