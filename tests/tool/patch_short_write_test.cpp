// A header write that the device cut short: whatever part of the new
// header got written, the file ends with one whole header, the old one, and
// the stage fails with 5.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "console/out.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"
#include "tool/driver.h"
#include "tool/patch.h"

namespace {

const std::string kOld("\x40\x80\x2A\x06\x00\x00\x01", 7);
const std::string kTail("\x02\x00\x3C\x00MAIL\xFF", 9);

// The length that the first write to the event file takes (-1: it fails
// with ENOSPC), and the number of writes the file got. The console's writes
// never get here: the capture over this entry takes them.
int firstLength;
int fileWrites;

int CutFirstWrite(int handle, const void* buf, unsigned count) {
    if (fileWrites++ > 0) return dos::services_default.write(handle, buf, count);
    if (firstLength < 0) {
        dos::set_error(ENOSPC);
        return -1;
    }
    return dos::services_default.write(handle, buf, static_cast<unsigned>(firstLength));
}

class ShortHeaderWrite : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        SetFileErrExit(0);
        OutClear();
        OutAdd(&moStdout);
        NewHour = 7;
        NewMinute = 30;
        fileWrites = 0;
        firstLength = GetParam();
    }
    TempDir dir;
    ServiceGuard guard;
};

TEST_P(ShortHeaderWrite, LeavesTheOldHeaderWhole) {
    const std::string path = dir.Write("event.fd", kOld + kTail);
    dos::services.write = CutFirstWrite;
    ConsoleCapture console;
    EXPECT_EQ(PatchEventFile(path.c_str()), 5);
    EXPECT_EQ(dir.Read("event.fd"), kOld + kTail);
    // The failed write is reported once; the old header goes back only over
    // a write that changed something.
    EXPECT_EQ(console.err.find("Write-F can't write"), console.err.rfind("Write-F can't write"))
        << console.err;
    EXPECT_NE(console.err.find("Write-F can't write"), std::string::npos) << console.err;
    EXPECT_EQ(fileWrites, GetParam() > 0 ? 2 : 1);
    for (int i = 2; i < kMoFTSize && moFT[i].use != kMoFTNeverUsed; ++i)
        EXPECT_NE(moFT[i].use, kMoFTInUse) << i;
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortHeaderWrite, ::testing::Values(-1, 0, 1, 2, 3, 4, 5, 6));

}  // namespace
