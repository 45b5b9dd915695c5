// The console key services of the POSIX half (standard input).
#pragma once

namespace dos {
namespace posix {
int kbhit();
int getch();
}  // namespace posix
}  // namespace dos
