// The console key services of the Win32 half.
#pragma once

namespace dos {
namespace win32 {
int kbhit();
int getch();
}  // namespace win32
}  // namespace dos
