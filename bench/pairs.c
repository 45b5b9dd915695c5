/*
 * Times two commands turn about, for a comparison that holds on a machine
 * whose load changes: each pair runs both, the one first that ran second in
 * the pair before, so that a change of load falls on both alike, and the
 * pair's ratio is taken from runs made a moment apart.
 *
 *     pairs PAIRS WARMUP DIR PREPARE -- A [ARG]... -- B [ARG]...
 *
 * Before every run the shell command PREPARE is run (not timed; it gives the
 * run fresh copies of its files); then the command runs in DIR with standard
 * input from /dev/null and standard output and error to /dev/null, started
 * by fork and exec, timed from the fork to the end of the wait on the
 * monotonic clock. The first WARMUP pairs are not printed; then one line per
 * pair, the seconds of A and of B:
 *
 *     0.001734012 0.001601338
 *
 * The exit code is 0, or 1 when a command could not be run or did not end
 * with 0 (its pair is not printed), 2 for a wrong command line.
 */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Runs argv in dir, its streams on /dev/null: the seconds it took, or -1. */
static double timed(char** argv, const char* dir) {
    double start = now();
    pid_t pid = fork();
    int status;
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(dir) != 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv);
        _exit(127);
    }
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return now() - start;
}

static int prepare(const char* command) {
    return system(command) == 0 ? 0 : -1;
}

int main(int argc, char** argv) {
    char** a;
    char** b;
    int pairs, warmup, i, failed = 0;
    const char* dir;
    const char* prep;

    if (argc < 9 || strcmp(argv[5], "--") != 0) return 2;
    pairs = atoi(argv[1]);
    warmup = atoi(argv[2]);
    dir = argv[3];
    prep = argv[4];
    a = argv + 6;
    for (i = 6; i < argc && strcmp(argv[i], "--") != 0; i++) {
    }
    if (i >= argc - 1 || i == 6) return 2;
    argv[i] = NULL; /* ends A's arguments */
    b = argv + i + 1;

    for (i = 0; i < warmup + pairs; i++) {
        double ta, tb;
        /* Turn about: A first in even pairs, B first in odd ones. */
        if (i % 2 == 0) {
            if (prepare(prep) != 0) return 1;
            ta = timed(a, dir);
            if (prepare(prep) != 0) return 1;
            tb = timed(b, dir);
        } else {
            if (prepare(prep) != 0) return 1;
            tb = timed(b, dir);
            if (prepare(prep) != 0) return 1;
            ta = timed(a, dir);
        }
        if (ta < 0 || tb < 0) {
            failed = 1;
            continue;
        }
        if (i >= warmup) printf("%.9f %.9f\n", ta, tb);
    }
    return failed;
}
