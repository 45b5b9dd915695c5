// The channels over the system's own write: a disk that fills up in the
// middle of a message.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/out.h"
#include "file/moFile.h"
#include "support/os_guard.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"

namespace {

int logHandle = -1;
int logWrites = 0;

// The log's disk takes three bytes of the first write and then no more.
ssize_t FillingWrite(int fd, const void* buf, size_t n) {
    if (fd != logHandle) return dos::os_default.write(fd, buf, n);
    if (++logWrites == 1) return dos::os_default.write(fd, buf, n < 3 ? n : 3);
    errno = ENOSPC;
    return -1;
}

// The platform's write loop takes the three bytes, meets ENOSPC, and returns
// the short count; the log is reported once and then left out, while the
// console still gets every message.
TEST(OutPosix, ALogWhoseDiskFillsMidMessageIsReportedOnceAndLeftOut) {
    SetFileErrExit(0);
    TempDir dir;
    OsGuard os;
    ServiceGuard sys;
    ConsoleCapture capture;
    moFile* log = new moFile(dir.File("run.log").c_str(), 512);
    ASSERT_EQ(log->Open(0x8109, 0x0020, 0x0180), 1);
    OutAdd(log);
    logHandle = log->handle;
    dos::os.write = FillingWrite;

    OutPrint("hello world\n");
    OutPrint("second\n");
    OutError("third\n");

    EXPECT_EQ(logWrites, 2);
    EXPECT_EQ(ConsoleCapture::out, "hello world\nsecond\n");
    EXPECT_EQ(ConsoleCapture::err, "Tornavel: error: file \"" + dir.File("run.log") +
                                       "\" Write-F can't write\n  pos 0x0, count 12\n  (errno " +
                                       std::to_string(ENOSPC) + ", " + std::strerror(ENOSPC) +
                                       ")\nthird\n");
    dos::os.write = dos::os_default.write;
    delete log;
    EXPECT_EQ(dir.Read("run.log"), "hel");
}

}  // namespace
