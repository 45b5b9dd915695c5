/*
 * The fair comparison of the benchmark: per file exactly the system calls
 * that tornavel makes on POSIX, and nothing of its run-time layer.
 *
 *   open(O_RDWR | O_NONBLOCK | O_CLOEXEC)
 *   as root (geteuid() read once): fstat, and a regular file without any
 *       write permission bit is refused
 *   fcntl(F_OFD_SETLK), a write lock on the whole file held until the
 *       close; the file is skipped when another program holds a lock on it
 *   flock(LOCK_EX | LOCK_NB)
 *   read 7 bytes, the same five-byte header check, lseek to 0
 *   one line to standard output with one write(2):
 *       "changing @-event from %02d:%02d to %02d:%02d in %s\n", the file's
 *       absolute path made of the current directory (read once) and the name
 *   write the 7 bytes, close
 *
 *     samelock HOUR MINUTE event.fd...
 *
 * The exit code is that of the first file that failed, by tornavel's
 * stages: 1 open (also a lock or a read-only file), 2 read, 3 header,
 * 4 seek, 5 write, 6 close.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static char cwd[PATH_MAX];
static const char* sep = "/"; /* between cwd and a relative name */
static int root;

/* Holds a write lock on the whole file until the close: -1 when another
 * program holds a lock on it. */
static int hold_write_lock(int fd) {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return fcntl(fd, F_OFD_SETLK, &fl);
}

static int read_only_for_root(int fd) {
    struct stat st;
    if (!root) return 0;
    if (fstat(fd, &st) == -1) return 1;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

static int open_locked(const char* name) {
    int fd = open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) return -1;
    if (read_only_for_root(fd) || hold_write_lock(fd) == -1 || flock(fd, LOCK_EX | LOCK_NB) == -1) {
        close(fd);
        return -1;
    }
    return fd;
}

static int patch(const char* name, unsigned char hour, unsigned char minute) {
    unsigned char h[7];
    char line[PATH_MAX + 128];
    int fd, n;
    ssize_t shown = 0;

    fd = open_locked(name);
    if (fd == -1) return 1;
    if (read(fd, h, 7) != 7) {
        close(fd);
        return 2;
    }
    if (h[0] != 0x40 || h[1] != 0x80 || h[2] != 0x2A || h[5] != 0 || h[6] != 1) {
        close(fd);
        return 3;
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return 4;
    }
    n = snprintf(line, sizeof line, "changing @-event from %02d:%02d to %02d:%02d in %s%s%s\n",
                 (signed char)h[3], (signed char)h[4], hour, minute, name[0] == '/' ? "" : cwd,
                 name[0] == '/' ? "" : sep, name);
    /* As in tornavel, a line that cannot be written does not stop the change. */
    if (n > 0) shown = write(1, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    (void)shown;
    h[3] = hour;
    h[4] = minute;
    if (write(fd, h, 7) != 7) {
        close(fd);
        return 5;
    }
    return close(fd) == -1 ? 6 : 0;
}

int main(int argc, char** argv) {
    unsigned char hour, minute;
    int i, code, result = 0;

    if (argc < 3) return 123;
    hour = (unsigned char)atoi(argv[1]);
    minute = (unsigned char)atoi(argv[2]);
    if (getcwd(cwd, sizeof cwd) == NULL) return 1;
    if (strcmp(cwd, "/") == 0) sep = "";
    root = geteuid() == 0;
    for (i = 3; i < argc; i++) {
        code = patch(argv[i], hour, minute);
        if (result == 0) result = code;
    }
    return result;
}
