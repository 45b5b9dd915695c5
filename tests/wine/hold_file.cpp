// A test helper for the Wine suite: holds a file as another Windows program
// does, open for reading and writing with no sharing at all, until it is
// told to let go.
//
//     hold_file <file> <release>
//
// Opens <file>, writes "held" and a line end to standard output, then looks
// every 10 ms for the file <release> and closes <file> once that exists (or
// after two minutes, so that a test that fails cannot leave it held). Both
// are Windows paths.
//
// Exit code 0 when the file was held and let go, 2 when it could not be
// opened, 4 on bad arguments.
#include <windows.h>

#include <cstdio>

namespace {

constexpr int kNotOpened = 2;
constexpr int kUsage = 4;
constexpr DWORD kLookEveryMs = 10;
constexpr DWORD kLongestHoldMs = 120000;

bool Exists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hold_file <file> <release>\n");
        return kUsage;
    }
    HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: cannot open %s (error %lu)\n", argv[1],
                     static_cast<unsigned long>(GetLastError()));
        return kNotOpened;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (DWORD waited = 0; waited < kLongestHoldMs && !Exists(argv[2]); waited += kLookEveryMs)
        Sleep(kLookEveryMs);
    CloseHandle(file);
    return 0;
}
