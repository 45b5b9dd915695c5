// Placeholder until the console key services land: no key is ever waiting,
// and a read gives the DOS end-of-file character.
#include "platform/posix/console.h"

namespace dos {
namespace posix {
int kbhit() { return 0; }
int getch() { return 0x1A; }
}  // namespace posix
}  // namespace dos
