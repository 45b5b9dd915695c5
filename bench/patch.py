#!/usr/bin/env python3
"""The small script a sysop would write instead: set the "@" event's start
time in every event file named, one process for all of them.

    patch.py HOUR MINUTE event.fd...

Per file: open for reading and writing, read the 7-byte header, check the
five fixed bytes (0x40 0x80 0x2A, byte 5 = 0, byte 6 = 1), seek back to the
start, write the header with the new hour and minute, close.  The exit code
is that of the first file that failed (1 open, 2 read, 3 header, 5 write),
as tornavel's is.
"""
import sys


def patch(name, hour, minute):
    try:
        f = open(name, "r+b")
    except OSError as e:
        print(f"can't open {name}: {e.strerror}", file=sys.stderr)
        return 1
    with f:
        head = f.read(7)
        if len(head) != 7:
            print(f"can't read 7 bytes from {name}", file=sys.stderr)
            return 2
        if (head[0] != 0x40 or head[1] != 0x80 or head[2] != 0x2A
                or head[5] != 0 or head[6] != 1):
            print(f"not an event.fd file or broken: {name}", file=sys.stderr)
            return 3
        f.seek(0)
        try:
            f.write(head[:3] + bytes((hour, minute)) + head[5:])
            f.flush()
        except OSError as e:
            print(f"can't write {name}: {e.strerror}", file=sys.stderr)
            return 5
    return 0


def main(argv):
    if len(argv) < 4:
        print("usage: patch.py HOUR MINUTE event.fd...", file=sys.stderr)
        return 123
    hour, minute = int(argv[1]), int(argv[2])
    result = 0
    for name in argv[3:]:
        code = patch(name, hour, minute)
        if result == 0:
            result = code
    return result


if __name__ == "__main__":
    sys.exit(main(sys.argv))
