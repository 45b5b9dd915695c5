# Cross build for 64-bit Windows with mingw-w64 (the POSIX thread model), run
# under Wine. The run-time libraries are linked statically, so tornavel.exe
# and the test programs need no DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TORNAVEL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TORNAVEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TORNAVEL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TORNAVEL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TORNAVEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine runs the test programs, also while the build lists their tests,
# through a wrapper that keeps one Wine server up between them.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
