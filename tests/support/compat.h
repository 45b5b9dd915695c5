// The few POSIX calls that the tests use to set up files, in their Windows
// form, so that a test of portable behaviour builds on both systems. Tests
// of behaviour that only POSIX has (fork, FIFOs, signals, permission bits)
// are in *_posix_test.cpp files, which the Windows build leaves out
// (tests/CMakeLists.txt); the few cases of a shared file that cannot run on
// Windows (symbolic links, POSIX folder names) skip there with their reason.
#pragma once

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

// The mode has no meaning for a Windows directory.
inline int mkdir(const char* path, int /*mode*/) {
    return ::_mkdir(path);
}
inline int setenv(const char* name, const char* value, int /*overwrite*/) {
    return ::_putenv_s(name, value);
}
inline int pipe(int fds[2]) {
    return ::_pipe(fds, 4096, _O_BINARY);
}
#endif
