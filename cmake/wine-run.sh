#!/bin/sh
# Runs a Windows program under Wine for the cross build's tests. A Wine server
# that stays up between the programs (until a minute after the last one)
# saves each of them the start of a new one; the server refuses to start when
# one is running already, and that one serves. Debian keeps wine64 and its
# server in /usr/lib/wine, off PATH.
export WINEDEBUG=-all
for wine in /usr/lib/wine/wine64 "$(command -v wine64)" "$(command -v wine)"; do
  [ -n "$wine" ] && [ -x "$wine" ] && break
done
for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver64)" "$(command -v wineserver)"; do
  [ -n "$server" ] && [ -x "$server" ] && break
done
[ -x "$server" ] && "$server" -p60 >/dev/null 2>&1
exec "$wine" "$@"
