// The three public headers are enough for a caller: it can name, create,
// open, read, position, write and close a file object, see the error report
// of a failing open and reach the console objects, with no other header of
// the project. The test's own seam, the guard over the table that lets it
// see what the objects write, needs none either.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "console/out.h"
#include "file/moFile.h"
#include "path/moPath.h"
#include "support/table_guard.h"

namespace {

namespace fs = std::filesystem;

// Bytes that CaptureStderr has taken from handle 2. It outlives a single test, so SetUp empties
// it.
std::string captured;

// Takes the place of the table's write entry. It keeps what goes to handle 2 and returns the full
// count, so the writer sees a complete write. Other handles go to services_default, since a call
// through dos::services would come straight back here.
int CaptureStderr(int handle, const void* buf, unsigned count) {
    if (handle == 2) {
        captured.append(static_cast<const char*>(buf), count);
        return static_cast<int>(count);
    }
    return dos::services_default.write(handle, buf, count);
}

class PublicHeaders : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("tornavel-headers-" + std::to_string(rd()));
        fs::create_directory(dir);
        SetFileErrExit(0);
        captured.clear();
    }
    void TearDown() override {
        // With an error code argument remove_all reports a failure there instead of throwing out
        // of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
    // The test that installs CaptureStderr does not put the old entry back itself; that is left to
    // this guard.
    TableGuard<dos::Services, dos::services> guard;
};

TEST_F(PublicHeaders, CreateOpenReadSeekWriteClose) {
    std::string name = Path("event.fd");
    moFile* make = new moFile(name.c_str(), 512);
    ASSERT_EQ(make->Open(0x8000 | 0x0100 | 0x0002, 0x0020, 0x0180), 1);
    // Seven bytes with zeros among them, so the count is given by hand and leaves out the
    // literal's terminator.
    char header[] = "@\x80*\x06\x00\x00\x01";
    EXPECT_EQ(make->Write(header, 7), 7);
    EXPECT_EQ(make->Close(), 0);
    delete make;

    moFile* file = new moFile(name.c_str(), 512);
    ASSERT_EQ(file->Open(0x8002, 0x0020, 0x0180), 1);
    EXPECT_EQ(file->IsOpen(), 1);
    unsigned char got[7] = {};
    EXPECT_EQ(file->Read(got, 7), 7);
    EXPECT_EQ(got[0], 0x40);
    EXPECT_EQ(got[3], 6);
    // The read left the position at 7. Going back to 3 makes the two-byte write replace bytes 3
    // and 4 and end at 5.
    EXPECT_EQ(file->Seek(3, 0), 3);
    unsigned char time[2] = {7, 30};
    EXPECT_EQ(file->Write(time, 2), 2);
    EXPECT_EQ(file->physPos, 5);
    EXPECT_EQ(file->Close(), 0);
    EXPECT_EQ(file->IsOpen(), 0);
    delete file;

    // The C library reads the file back, so the check does not lean on moFile. Asking for 8 bytes
    // and getting 7 shows that the overwrite did not lengthen the file.
    std::FILE* f = std::fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, 8, f), 7u);
    std::fclose(f);
    EXPECT_EQ(bytes[3], 7);
    EXPECT_EQ(bytes[4], 30);
    EXPECT_EQ(bytes[6], 1);
}

TEST_F(PublicHeaders, FailedOpenReportsTwoOrFourLines) {
    dos::services.write = CaptureStderr;
    std::string name = Path("missing.fd");
    moFile* file = new moFile(name.c_str(), 512);
    std::string full = file->full;

    DebugLevel = 0;
    EXPECT_EQ(file->Open(0x8002, 0x0020, 0x0180), 0);
    EXPECT_EQ(file->errNo, ENOENT);
    EXPECT_EQ(file->handle, -1);
    EXPECT_EQ(captured, "Tornavel: error: file \"" + full + "\" Open-F can't open\n" +
                            "  (errno 2, " + std::strerror(ENOENT) + ")\n");

    captured.clear();
    // Level 1 puts the handle and flag lines before the errno line and adds _doserrno to it. The
    // level is global, so it goes back to 0 before the text is compared.
    DebugLevel = 1;
    EXPECT_EQ(file->Open(0x8002, 0x0020, 0x0180), 0);
    DebugLevel = 0;
    EXPECT_EQ(captured, "Tornavel: error: file \"" + full + "\" Open-F can't open\n" +
                            "  handle -1, pos 0x000000\n" +
                            "  oflag 0x8002, shflag 0x0020, pmode 0x0180\n" + "  (errno 2, " +
                            std::strerror(ENOENT) + "  (_doserrno: 2))\n");
    EXPECT_STREQ(ErrDetail, "");
    delete file;
}

TEST_F(PublicHeaders, ConsoleObjectsHoldTheFirstTwoEntries) {
    EXPECT_EQ(moFT[0].use, kMoFTInUse);
    EXPECT_EQ(moFT[0].file, &moStdout);
    EXPECT_EQ(moFT[1].use, kMoFTInUse);
    EXPECT_EQ(moFT[1].file, &moStderr);
    EXPECT_EQ(moStdout.handle, 1);
    EXPECT_EQ(moStderr.handle, 2);
    // The console objects carry a handle from the start and still do not count as open, so a
    // handle other than -1 does not imply IsOpen.
    EXPECT_EQ(moStdout.IsOpen(), 0);
    EXPECT_EQ(moStderr.IsOpen(), 0);
    EXPECT_EQ(moStdout.bufSize, 1);
    EXPECT_STREQ(moStdout.full, "");
    // Standard output is the one channel at start-up.
    ASSERT_NE(OutList, nullptr);
    EXPECT_EQ(OutList->file, &moStdout);
    EXPECT_EQ(OutList->next, nullptr);
}

}  // namespace
