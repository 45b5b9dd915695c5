/*
 * The floor of the benchmark: the least work that changes the "@" event's
 * start time in a list of event files.  Per file it opens, reads the 7-byte
 * header, seeks back, writes it with the new hour and minute, and closes.
 * No checks, no messages: what is left is the cost of the five system calls
 * and of starting one process.
 *
 *     floor HOUR MINUTE event.fd...
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    unsigned char h[7];
    unsigned char hour, minute;
    int i, fd;

    if (argc < 3) return 2;
    hour = (unsigned char)atoi(argv[1]);
    minute = (unsigned char)atoi(argv[2]);
    for (i = 3; i < argc; i++) {
        fd = open(argv[i], O_RDWR);
        read(fd, h, 7);
        lseek(fd, 0, SEEK_SET);
        h[3] = hour;
        h[4] = minute;
        write(fd, h, 7);
        close(fd);
    }
    return 0;
}
