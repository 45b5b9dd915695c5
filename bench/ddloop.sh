#!/bin/bash
# The usual shell answer: one dd per file that writes the two time bytes in
# place at offset 3.  No header check.
#
#     ddloop.sh HOUR MINUTE event.fd...
bytes=$(printf '\\%03o\\%03o' "$1" "$2")
shift 2
for f in "$@"; do
    printf "$bytes" | dd of="$f" conv=notrunc seek=3 bs=1 count=2 status=none
done
