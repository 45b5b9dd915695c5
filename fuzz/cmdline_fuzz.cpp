// The command line: an arbitrary argument vector through the whole run
// driver (debug pre-scan, program-name check, log switch, option scan,
// start-time value, help or work path, end of the run) over in-memory files.
//
// Input: four behaviour bytes, then the argument vector, its arguments
// separated by NUL bytes (argv[0] first; an input of four bytes or fewer
// gives an empty vector). The n-th open of the run (the log file's and the
// event files', in order) takes behaviour byte n mod 4:
//   bits 0-1  1: the open fails (ENOENT), 2: it loses the sharing check
//   bits 2-3  the file: 0 a valid event header and more, 1 a broken header,
//             2 six bytes, 3 empty
//   bit 4     reads fail      bit 5  writes are short
//   bit 6     close fails     bit 7  seeks fail
//
// After every run: no handle is left open, no file object is left in moFT,
// the channel list is empty, the result is one of the run's codes, and no
// header was written into a file that was not a valid event file, nor a
// header whose fixed bytes or time are out of range.
#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/out.h"
#include "fake_disk.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "tool/driver.h"

namespace {

constexpr size_t kBehaviours = 4;
constexpr uint8_t kHeader[] = {0x40, 0x80, 0x2A, 0x06, 0x00, 0x00, 0x01, 'D', 'A', 'T', 'A'};
constexpr size_t kHeaderSize = 7;

enum Content { kValid = 0, kBroken = 1, kShort = 2, kEmpty = 3 };

uint8_t behaviour[kBehaviours];
unsigned opens = 0;
// The content each handle was opened with, and whether it is the log.
Content contentOf[fuzz::kMaxFiles];
bool isLog[fuzz::kMaxFiles];

decltype(dos::services.write) fakeWrite = nullptr;

int Slot(int handle) {
    return handle - fuzz::kFirstHandle;
}

int OpenHook(const char*, int flags) {
    uint8_t b = behaviour[opens++ % kBehaviours];
    if ((b & 3) == 1) {
        errno = ENOENT;
        return -1;
    }
    Content content = static_cast<Content>((b >> 2) & 3);
    uint8_t bytes[sizeof kHeader];
    std::memcpy(bytes, kHeader, sizeof bytes);
    size_t size = sizeof bytes;
    if (content == kBroken) bytes[2] = 0x2B;
    if (content == kShort) size = kHeaderSize - 1;
    if (content == kEmpty) size = 0;
    int handle = fuzz::NewFile(bytes, size);
    if (handle < 0) return -1;
    fuzz::FakeFile* f = fuzz::Find(handle);
    f->failRead = (b & 0x10) != 0;
    f->shortWrite = (b & 0x20) != 0;
    f->failClose = (b & 0x40) != 0;
    f->failSeek = (b & 0x80) != 0;
    // Another program's lock: the platform's sharing check refuses the open.
    f->lockedByOther = (b & 3) == 2;
    contentOf[Slot(handle)] = content;
    isLog[Slot(handle)] = (flags & O_APPEND) != 0;
    return handle;
}

// An event file is written only when its header was valid, and only with a
// header whose fixed bytes are kept and whose time is a real time.
int CheckedWrite(int handle, const void* buf, unsigned count) {
    if (fuzz::Find(handle) != nullptr && !isLog[Slot(handle)]) {
        const uint8_t* h = static_cast<const uint8_t*>(buf);
        FUZZ_CHECK(contentOf[Slot(handle)] == kValid);
        FUZZ_CHECK(count == kHeaderSize);
        FUZZ_CHECK(h[0] == 0x40 && h[1] == 0x80 && h[2] == 0x2A && h[5] == 0 && h[6] == 1);
        FUZZ_CHECK(h[3] <= 23 && h[4] <= 59);
    }
    return fakeWrite(handle, buf, count);
}

// The run-time state that the program starts with.
void ResetRun() {
    ShowUsage = 0;
    NewHour = 0;
    NewMinute = 0;
    Quiet = 0;
    Verbose = 0;
    DebugLevel = 0;
    FileErrExit = 254;
    MemFailExit = 255;
    MemFailDesc = nullptr;
    ErrDetail[0] = '\0';
    CloseAll();
    OutAdd(&moStdout);
    fuzz::Reset();
    fuzz::SetOpenHook(OpenHook);
    opens = 0;
}

void CheckRunEnd(int result) {
    bool known = (result >= 0 && result <= 6) || result == 123;
    FUZZ_CHECK(known);
    FUZZ_CHECK(fuzz::OpenFiles() == 0);
    for (int i = 0; i < kMoFTSize && moFT[i].use != kMoFTNeverUsed; ++i) {
        if (moFT[i].use != kMoFTInUse) continue;
        FUZZ_CHECK(moFT[i].file == &moStdout || moFT[i].file == &moStderr);
    }
    FUZZ_CHECK(OutList == nullptr && OutBuffer == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceStdio();
    fuzz::Install();
    fakeWrite = dos::services.write;
    dos::services.write = CheckedWrite;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t control = size < kBehaviours ? size : kBehaviours;
    std::memset(behaviour, 0, sizeof behaviour);
    std::memcpy(behaviour, data, control);

    // The arguments, each NUL-terminated, in one block.
    std::vector<char> text(data + control, data + size);
    text.push_back('\0');
    std::vector<char*> argv;
    if (size > control) {
        argv.push_back(text.data());
        for (size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\0') argv.push_back(&text[i + 1]);
    }
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    ResetRun();
    int result = RunDriver(argc, argv.data());
    CheckRunEnd(result);
    return 0;
}
