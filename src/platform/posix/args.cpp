// The argument vector of the POSIX half: the shell has split the command line
// and expanded its wild cards (a pattern that matched nothing arrives as
// written), so the vector is the program's as it came.
#include "platform/dos.h"

namespace dos {

void args(int*, char***) {}

}  // namespace dos
