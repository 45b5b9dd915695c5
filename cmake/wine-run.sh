#!/bin/sh
# Runs a Windows program under Wine for the cross build's tests. A Wine server
# that stays up between the programs (until a minute after the last one)
# saves each of them the start of a new one. Debian keeps wine64 and its
# server in /usr/lib/wine, off PATH.
#
# The first program of a new server session starts Wine's system processes
# (services.exe, winedevice.exe, ...), and they keep that program's standard
# error open for as long as the server lives. A caller that reads the output
# to its end (CTest's test discovery, a pipe) would then wait a minute for the
# server to go. So the session is started here first, under a lock that
# concurrent runs share, by a program whose standard streams are /dev/null;
# the real program then finds the session up and leaves nothing behind.
export WINEDEBUG=-all
for wine in /usr/lib/wine/wine64 "$(command -v wine64)" "$(command -v wine)"; do
  [ -n "$wine" ] && [ -x "$wine" ] && break
done
for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver64)" "$(command -v wineserver)"; do
  [ -n "$server" ] && [ -x "$server" ] && break
done

start_session() {
  # wineserver exits 0 when it starts a new server and non-zero when one is
  # up already (that one serves, and its session has been started). Neither
  # the server nor the processes it outlives may inherit the lock.
  "$server" -p60 </dev/null >/dev/null 2>&1 9>&- || return 0
  "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&-
}

if [ -x "$server" ]; then
  lock="${TMPDIR:-/tmp}/tornavel-wine-$(id -u).lock"
  if command -v flock >/dev/null 2>&1 && exec 9>>"$lock"; then
    flock 9
    start_session
    exec 9>&-
  else
    start_session
  fi
fi
exec "$wine" "$@"
