# Hardening of the release build: stack protector, _FORTIFY_SOURCE, full
# RELRO with immediate binding, and a position-independent executable.
#
# The flags are those that Debian builds its own packages with
# (dpkg-buildflags with every hardening feature asked for), where
# dpkg-buildflags exists; elsewhere the same set that it gives on x86-64.
# Only the hardening flags are taken from it: the build type keeps its own
# optimisation and debug flags, and its -Wdate-time would warn about the
# banner's build date.
#
#   tornavel_hardening_flags(<compile-var> <link-var>)

function(tornavel_hardening_flags compile_var link_var)
  set(compile "")
  set(link "")
  find_program(TORNAVEL_DPKG_BUILDFLAGS dpkg-buildflags)
  mark_as_advanced(TORNAVEL_DPKG_BUILDFLAGS)
  if(TORNAVEL_DPKG_BUILDFLAGS)
    set(all "")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${TORNAVEL_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE rc
        ERROR_QUIET)
      if(rc EQUAL 0)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(APPEND all ${flags})
      endif()
    endforeach()
    foreach(flag IN LISTS all)
      if(flag MATCHES "^-D_FORTIFY_SOURCE=|^-fstack-protector|^-fstack-clash-protection$|^-fcf-protection|^-mbranch-protection=|^-Wformat|^-Werror=format-security$")
        list(APPEND compile ${flag})
      elseif(flag MATCHES "^-Wl,-z,(relro|now)$")
        list(APPEND link ${flag})
      endif()
    endforeach()
  endif()
  if(NOT compile MATCHES "-D_FORTIFY_SOURCE=")
    list(APPEND compile -D_FORTIFY_SOURCE=2)
  endif()
  if(NOT compile MATCHES "-fstack-protector")
    list(APPEND compile -fstack-protector-strong)
  endif()
  if(NOT compile MATCHES "-Wformat")
    list(APPEND compile -Wformat -Werror=format-security)
  endif()
  if(NOT link MATCHES "relro")
    list(APPEND link -Wl,-z,relro)
  endif()
  if(NOT link MATCHES "now")
    list(APPEND link -Wl,-z,now)
  endif()
  # A compiler that defines _FORTIFY_SOURCE itself would warn about the
  # redefinition.
  list(PREPEND compile -U_FORTIFY_SOURCE)
  set(${compile_var} "${compile}" PARENT_SCOPE)
  set(${link_var} "${link}" PARENT_SCOPE)
endfunction()
