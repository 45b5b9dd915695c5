// A second log switch whose close of the first log fails: the run goes on
// with the first log object, whose handle the system has released. No
// message meant for the log may land in an event file opened after it.
// Built for POSIX only: the close fails as it fails on Linux.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "support/temp_dir.h"
#include "tool/driver.h"

namespace {

const std::string kOld("\x40\x80\x2A\x06\x00\x00\x01", 7);
const std::string kNew("\x40\x80\x2A\x07\x1E\x00\x01", 7);
const std::string kTail("\x02\x00\x3C\x00MAIL-A\x00\x00\x7F", 13);

// The system's first close of a regular file (the first log's, at the
// second switch) fails as it fails on Linux: the handle is released and EIO
// reported. The platform's close deals with it. A folder that the
// superuser's open of a log looks into is closed as usual.
int FirstCloseOfAFileFails(int handle) {
    struct stat st;
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return dos::os_default.close(handle);
    dos::os.close = dos::os_default.close;
    dos::os_default.close(handle);
    errno = EIO;
    return -1;
}

TEST(LogSwitchFailedClose, NoLogMessageLandsInALaterFile) {
    TempDir dir;
    const std::string event = dir.Write("event.fd", kOld + kTail);
    const std::string first = dir.File("first.log");
    const std::string second = dir.File("second.log");
    std::string a0 = "tornavel", a1 = "-l" + first, a2 = "-l" + second, a3 = "7:30", a4 = event;
    char* argv[] = {&a0[0], &a1[0], &a2[0], &a3[0], &a4[0], nullptr};
    EXPECT_EXIT(
        {
            dos::os.close = FirstCloseOfAFileFails;
            std::exit(RunDriver(5, argv));
        },
        ::testing::ExitedWithCode(0), "Close-F can't close");
    EXPECT_EQ(dir.Read("event.fd"), kNew + kTail);
    // The first log got its header and the switch line; nothing after it
    // could be written.
    const std::string log = dir.Read("first.log");
    EXPECT_NE(log.find("last specified logfile wins: " + second + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("changing @-event"), std::string::npos) << log;
}

}  // namespace
