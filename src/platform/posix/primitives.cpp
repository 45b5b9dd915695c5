// The POSIX half's calls of the system behind the default entries of the
// table dos::os (platform/primitives.h). This is the one unit of the half
// that calls the system's file, directory and handle functions; every other
// unit reaches them through the table. Each function forwards to the system
// function of its name (open and fcntl are variadic there, so their own
// addresses would not have the entry's type); the table is built from the
// list of entries, so an entry without its function does not link.
#include "platform/primitives.h"

#ifndef RENAME_NOREPLACE
#include <cerrno>
#endif

namespace dos {
namespace system {

int open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
ssize_t read(int fd, void* buf, size_t n) {
    return ::read(fd, buf, n);
}
ssize_t write(int fd, const void* buf, size_t n) {
    return ::write(fd, buf, n);
}
off_t lseek(int fd, off_t offset, int whence) {
    return ::lseek(fd, offset, whence);
}
int close(int fd) {
    return ::close(fd);
}
int fsync(int fd) {
    return ::fsync(fd);
}
int ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}
int fcntl(int fd, int cmd, struct flock* lock) {
    return ::fcntl(fd, cmd, lock);
}
int flock(int fd, int operation) {
    return ::flock(fd, operation);
}
int dup3(int fd, int target, int flags) {
    return ::dup3(fd, target, flags);
}
int pipe2(int* fds, int flags) {
    return ::pipe2(fds, flags);
}
int poll(struct pollfd* fds, nfds_t n, int timeout) {
    return ::poll(fds, n, timeout);
}
int isatty(int fd) {
    return ::isatty(fd);
}
int fstat(int fd, struct stat* st) {
    return ::fstat(fd, st);
}
int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    return ::fstatat(dirfd, path, st, flags);
}
int unlink(const char* path) {
    return ::unlink(path);
}
int rename(const char* from, const char* to) {
    return ::rename(from, to);
}
// A system without renameat2 has no rename that refuses to replace; the
// caller then tests for the target first.
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
#ifdef RENAME_NOREPLACE
    return ::renameat2(fromDir, from, toDir, to, flags);
#else
    (void)fromDir, (void)from, (void)toDir, (void)to, (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}
int access(const char* path, int mode) {
    return ::access(path, mode);
}
int utimensat(int dirfd, const char* path, const struct timespec* times, int flags) {
    return ::utimensat(dirfd, path, times, flags);
}
char* getcwd(char* buf, size_t size) {
    return ::getcwd(buf, size);
}
int chdir(const char* path) {
    return ::chdir(path);
}
DIR* opendir(const char* path) {
    return ::opendir(path);
}
struct dirent* readdir(DIR* dir) {
    return ::readdir(dir);
}
int closedir(DIR* dir) {
    return ::closedir(dir);
}
int dirfd(DIR* dir) {
    return ::dirfd(dir);
}
uid_t geteuid() {
    return ::geteuid();
}
int clock_gettime(clockid_t clock, struct timespec* now) {
    return ::clock_gettime(clock, now);
}
time_t time(time_t* now) {
    return ::time(now);
}
void* malloc(size_t size) {
    return std::malloc(size);
}

}  // namespace system
}  // namespace dos
