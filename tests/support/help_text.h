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
