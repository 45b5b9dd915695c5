// The help screen's texts as the tests expect them, byte for byte.
#pragma once

// The start-up banner, as a regular expression: an empty line, the version
// line with the build's platform tag, the line with the build date, an
// empty line.
inline constexpr char kBannerPattern[] =
    "\nTornavel v0\\.10 [a-z0-9_]+ - FrontDoor @-event start time changer\n"
    "\\(c\\) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4} "
    "the Tornavel developers\n\n";

// What follows the program path on the usage line.
inline constexpr char kUsageTail[] = " [options] value event.fd [event.fd]...\n";

// The 15 help lines, each with its line end.
inline constexpr char kHelp[] =
    "\n"
    "\t-lLogFile   for example -ld:\\log\\progname.log\n"
    "\n"
    "\tvalue is the start time value to be set, may be specified as hh:mm\n"
    "\tor just a positive integer value to set the hour,\n"
    "\tfor example a value of 1 sets 01:00\n"
    "\n"
    "\tevent.fd is one or more FrontDoor event file(s) to be changed,\n"
    "\twild cards may be used, for example event*.fd\n"
    "\n"
    "If all specified files can be modified the return code (errorlevel) will\n"
    "be 0, any other return code indicates an error. Files are opened in share\n"
    "deny write mode.\n"
    "\n"
    "ABSOLUTELY NO WARRANTY! This program is supplied AS IS! Use at your own risk!\n";

// What "--help" prints after the usage line.
inline constexpr char kLongHelp[] =
    "Sets the start time of the \"@\" event in FrontDoor event files.\n"
    "\n"
    "Options, before the value (letters may be grouped: -qv):\n"
    "  -lLOGFILE   copy every message of the run into LOGFILE, appending to it\n"
    "  -n          dry run: open, lock, read and check every file, write none\n"
    "  -q          quiet: the change lines go to the log only\n"
    "  -s          silent: -q, and no banner, elapsed time or closing empty line\n"
    "  -u          leave a file that already holds the new time unwritten\n"
    "  -v          verbose: accepted, changes no output\n"
    "  -wSECONDS   wait up to SECONDS (0-65535) for a file another program holds\n"
    "  -+          raise the debug level: failed system calls in full detail\n"
    "  -h, -?, -H  show the help screen and change nothing (exit status 123)\n"
    "  --help      show this text\n"
    "  --version   show the version and the licence\n"
    "-l and -w take the rest of their argument, so they end a group; -l names a\n"
    "log only as the first letter of its argument: -q -lrun.log, not -qlrun.log.\n"
    "\n"
    "Value:\n"
    "  hh:mm       hour 0-23 and minute 0-59, as 22:00 or 7:05\n"
    "  hh          the hour alone, minute 0: 7 sets 07:00\n"
    "  dst         the local time zone's summer-time shift now, as 00:00 or 01:00\n"
    "  utc         the size of the local time zone's offset from UTC now\n"
    "\n"
    "Exit status:\n"
    "  0           every file was changed (with -n: could be changed)\n"
    "  1-6         the stage at which the first failing file stopped: 1 open,\n"
    "              2 header read, 3 not an event file, 4 seek, 5 write, 6 close\n"
    "  123         the help screen was shown, nothing was changed\n"
    "  251-255     the run was ended: 251 a closed standard stream could not be\n"
    "              held, 252 no memory for a file buffer, 253 the file table was\n"
    "              full, 255 out of memory, 254 a file could not be closed while\n"
    "              the run was ended for 252, 253 or 255\n"
    "  signal      a termination request (SIGTERM, SIGINT, SIGHUP) ends the run\n"
    "              by its signal once the file in hand is done; on Windows,\n"
    "              Ctrl-C, Ctrl-Break or closing the console give 0xC000013A\n"
    "\n"
    "The manual: tornavel(1), or tornavel.txt in the Windows zip.\n";
