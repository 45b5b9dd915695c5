# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE): which
# install components go into which package.
#
#   DEB  the program, its manual page and README (Unspecified) with the
#        copyright file, the changelog in Debian's format and the service
#        for /usr/bin (deb)
#   TGZ  the tree of the plain install: Unspecified with LICENSE,
#        CHANGELOG.md and the service for the install prefix (plain)
#   ZIP  the Windows folder (Unspecified, the only component there)

# CPack's source package packs whatever lies in the work tree; the release
# tarball comes from the dist target instead.
if(DEFINED CPACK_INSTALLED_DIRECTORIES)
  message(FATAL_ERROR "The source tarball is made by the dist target from the files of the "
                      "commit: cmake --build <build dir> --target dist")
endif()

set(_tornavel_project "${CPACK_TORNAVEL_BUILD_DIR};tornavel")
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${_tornavel_project};Unspecified;/;${_tornavel_project};deb;/")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${_tornavel_project};Unspecified;/;${_tornavel_project};plain;/")
endif()
