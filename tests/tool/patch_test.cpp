#include "tool/patch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "console/out.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "support/fake_sleep.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"
#include "tool/driver.h"
#include "tool/heldopen.h"

namespace {

// The length is given because the bytes contain zeros: without it the string would end after the
// fourth byte. Index 3 is the hour and index 4 the minute, here 06:00.
const std::string kHeader0600("\x40\x80\x2A\x06\x00\x00\x01", 7);
// Bytes behind the header that must come through unchanged. They include zeros and a byte above
// 0x7F, so handling the data as text would show.
const std::string kTail("\x02\x00\x3C\x00MAIL\xFF", 9);

// No file object outlives the call: only the console objects stay in moFT.
void ExpectNoFileLeftOpen() {
    // Starts behind the two console entries and stops at the first entry that was never used, as
    // entries are expected to be taken in order.
    for (int i = 2; i < kMoFTSize && moFT[i].use != kMoFTNeverUsed; ++i)
        EXPECT_NE(moFT[i].use, kMoFTInUse) << "moFT entry " << i << " still in use";
}

// The base of the other fixtures here. The time set in SetUp, 7:30, appears in a changed header as
// the bytes 07 1E.
class PatchEventFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetFileErrExit(0);
        // The start-up channel list: standard output alone.
        OutClear();
        OutAdd(&moStdout);
        NewHour = 7;
        NewMinute = 30;
    }
    // The new time is fixed at 07:30, so a test that sets another NewHour or NewMinute has to
    // spell out its line itself.
    std::string Changing(const std::string& old, const std::string& path) const {
        return "changing @-event from " + old + " to 07:30 in " + path + "\n";
    }
    TempDir dir;
    ServiceGuard guard;
    ConsoleCapture console;
};

TEST_F(PatchEventFileTest, ChangesOnlyTheTwoTimeBytes) {
    const std::string path = dir.Write("event.fd", kHeader0600 + kTail);
    EXPECT_EQ(PatchEventFile(path.c_str()), 0);
    // 0x1E is 30. The other five header bytes and the tail are compared too, so a write at the
    // wrong place would show.
    EXPECT_EQ(dir.Read("event.fd"), std::string("\x40\x80\x2A\x07\x1E\x00\x01", 7) + kTail);
    EXPECT_EQ(console.out, Changing("06:00", path));
    EXPECT_EQ(console.err, "");
    ExpectNoFileLeftOpen();
}

// The lower limit of a valid size: 7 bytes are enough, and ShortFileFailsAtRead shows that 6 are
// not.
TEST_F(PatchEventFileTest, AFileOfExactlyTheHeaderIsChanged) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    EXPECT_EQ(PatchEventFile(path.c_str()), 0);
    EXPECT_EQ(dir.Read("event.fd"), std::string("\x40\x80\x2A\x07\x1E\x00\x01", 7));
}

TEST_F(PatchEventFileTest, TheSameTimeIsWrittenAgain) {
    NewHour = 6;
    NewMinute = 0;
    const std::string path = dir.Write("event.fd", kHeader0600);
    EXPECT_EQ(PatchEventFile(path.c_str()), 0);
    // An unchanged time is no special case: the line is still printed, with the same time on both
    // sides.
    EXPECT_EQ(console.out, "changing @-event from 06:00 to 06:00 in " + path + "\n");
}

TEST_F(PatchEventFileTest, OldTimesAreSignedBytes) {
    // 0xFF read as a signed byte is -1 and 0x80 is -128. The old time is not checked for range, so
    // such a file is still patched.
    const std::string path = dir.Write("event.fd", std::string("\x40\x80\x2A\xFF\x80\x00\x01", 7));
    EXPECT_EQ(PatchEventFile(path.c_str()), 0);
    EXPECT_EQ(console.out, Changing("-1:-128", path));
}

TEST_F(PatchEventFileTest, TheMessageNamesTheAbsolutePath) {
    dir.Write("event.fd", kHeader0600);
    const std::string given = dir.File("sub/../event.fd");
    // The directory has to exist although the path leaves it at once, because the system looks up
    // `sub` before it follows the `..`.
    std::filesystem::create_directory(dir.path() / "sub");
    EXPECT_EQ(PatchEventFile(given.c_str()), 0);
    EXPECT_EQ(console.out, Changing("06:00", dir.File("event.fd")));
}

TEST_F(PatchEventFileTest, MissingFileFailsAtOpenAndIsNotCreated) {
    const std::string path = dir.File("missing.fd");
    EXPECT_EQ(PatchEventFile(path.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(console.out, "");
    EXPECT_NE(console.err.find("Open-F can't open"), std::string::npos) << console.err;
    // A failed open is reported by the file layer alone. The tool's own "ERROR!" lines belong to
    // later stages.
    EXPECT_EQ(console.err.find("ERROR!"), std::string::npos) << console.err;
    ExpectNoFileLeftOpen();
}

TEST_F(PatchEventFileTest, ShortFileFailsAtRead) {
    const std::string path = dir.Write("event.fd", kHeader0600.substr(0, 6));
    EXPECT_EQ(PatchEventFile(path.c_str()), 2);
    // The whole error text is compared: a read that merely comes up short gives the tool's line
    // and no Read-F report, unlike the failing read in the next test.
    EXPECT_EQ(console.err, "ERROR! can't read 7 bytes from " + path + "\n");
    EXPECT_EQ(dir.Read("event.fd"), kHeader0600.substr(0, 6));
    ExpectNoFileLeftOpen();
}

TEST_F(PatchEventFileTest, FailingReadIsReportedThenTheReadMessage) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    dos::services.read = [](int, void*, unsigned) -> int {
        dos::set_error(EIO);
        return -1;
    };
    EXPECT_EQ(PatchEventFile(path.c_str()), 2);
    // Two reports are expected, the file layer's at the very start and the tool's at the very end,
    // so each is checked at its own end of the text.
    const std::string tail = "ERROR! can't read 7 bytes from " + path + "\n";
    ASSERT_GE(console.err.size(), tail.size());
    EXPECT_EQ(console.err.substr(console.err.size() - tail.size()), tail);
    EXPECT_EQ(console.err.find("Tornavel: error: file \"" + path + "\" Read-F can't read\n"), 0u)
        << console.err;
    EXPECT_EQ(dir.Read("event.fd"), kHeader0600);
}

// Each broken header: one fixed byte off, in the order of the checks.
class BrokenHeader : public PatchEventFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(BrokenHeader, IsNotWritten) {
    std::string bytes = kHeader0600 + kTail;
    // Adding one spoils a single byte and leaves the rest valid, so the result depends on the
    // check of that byte. At index 6, for example, 1 becomes 2.
    bytes[GetParam()] = static_cast<char>(bytes[GetParam()] + 1);
    const std::string path = dir.Write("event.fd", bytes);
    EXPECT_EQ(PatchEventFile(path.c_str()), 3);
    EXPECT_EQ(console.err, "ERROR! not an event.fd file or broken: " + path + "\n");
    // No change line may appear, so the header is checked before anything is announced.
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(dir.Read("event.fd"), bytes);
    ExpectNoFileLeftOpen();
}

// Indexes 3 and 4 are left out because they hold the hour and minute, where any value is accepted.
INSTANTIATE_TEST_SUITE_P(FixedBytes, BrokenHeader, ::testing::Values(0, 1, 2, 5, 6));

TEST_F(PatchEventFileTest, SixthByteZeroIsBroken) {
    // The byte at index 6 is 0 here and 2 in BrokenHeader. Between them they rule out a check that
    // accepts anything but zero and one that accepts anything up to 1.
    const std::string path = dir.Write("event.fd", std::string("\x40\x80\x2A\x06\x00\x00\x00", 7));
    EXPECT_EQ(PatchEventFile(path.c_str()), 3);
}

TEST_F(PatchEventFileTest, FailingSeekEndsAtStageFourWithoutMessage) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    dos::services.lseek = [](int, int32_t, int) -> int32_t {
        dos::set_error(EIO);
        return -1;
    };
    EXPECT_EQ(PatchEventFile(path.c_str()), 4);
    // The silence shows the order: the seek back to the start comes before the change line, so a
    // failed seek leaves nothing announced.
    EXPECT_EQ(console.out, "");
    EXPECT_NE(console.err.find("Seek-F can't seek"), std::string::npos) << console.err;
    EXPECT_EQ(dir.Read("event.fd"), kHeader0600);
    ExpectNoFileLeftOpen();
}

// A write replacement keeps collecting the console; these fail the rest.
bool ToConsole(int handle, const void* buf, unsigned count) {
    // Handles 1 and 2 are standard output and standard error. Their text goes into the capture's
    // static strings by hand, because the replacement has taken over the entry for writes. A
    // result of false leaves the write to the caller.
    if (handle != 1 && handle != 2) return false;
    (handle == 1 ? ConsoleCapture::out : ConsoleCapture::err)
        .append(static_cast<const char*>(buf), count);
    return true;
}

// Claims the full count for the console, so the error reports still come through while writes to
// other handles fail.
int FailingWrite(int handle, const void* buf, unsigned count) {
    if (ToConsole(handle, buf, count)) return static_cast<int>(count);
    dos::set_error(ENOSPC);
    return -1;
}

// Drops the last byte of each file write, also of one that puts the old header back. For a 7-byte
// header that is the byte at index 6, which is the same in the old and the new header.
int ShortWrite(int handle, const void* buf, unsigned count) {
    if (ToConsole(handle, buf, count)) return static_cast<int>(count);
    return dos::services_default.write(handle, buf, count - 1);
}

class FailingHeaderWrite : public PatchEventFileTest,
                           public ::testing::WithParamInterface<decltype(dos::services.write)> {};

TEST_P(FailingHeaderWrite, ComesAfterTheChangeMessage) {
    const std::string path = dir.Write("event.fd", kHeader0600 + kTail);
    dos::services.write = GetParam();
    EXPECT_EQ(PatchEventFile(path.c_str()), 5);
    // `guard` is declared before `console`, so its saved entry dates from before the capture was
    // made. The text collected so far stays in `console`.
    dos::services.write = guard.saved.write;
    EXPECT_EQ(console.out, Changing("06:00", path));
    EXPECT_NE(console.err.find("Write-F can't write"), std::string::npos) << console.err;
    ExpectNoFileLeftOpen();
    // Never more than the header is written, and never past it.
    const std::string after = dir.Read("event.fd");
    EXPECT_EQ(after.size(), kHeader0600.size() + kTail.size());
    // Compared from index 5, behind the time bytes. ShortHeaderWrite checks the whole header after
    // a write that was cut short.
    EXPECT_EQ(after.substr(5), kHeader0600.substr(5) + kTail);
}

INSTANTIATE_TEST_SUITE_P(Writes, FailingHeaderWrite, ::testing::Values(FailingWrite, ShortWrite));

// A header write that the device cut short: whatever part of the new header
// got written, the file ends with one whole header, the old one, and the
// stage fails with 5. A row: the length that the first write to the event
// file takes (-1: it fails with ENOSPC), and the writes the file gets in all
// (the old header goes back only over a write that changed something).
struct CutWrite {
    int firstLength;
    int fileWrites;
};

// Found by GoogleTest through the type of the row. Without it a failure would show the row as raw
// bytes.
void PrintTo(const CutWrite& row, std::ostream* os) {
    *os << "first write " << row.firstLength << ", " << row.fileWrites << " writes";
}

// A cut after 4 bytes is the clearest case: the file would hold 07:00, neither the old 06:00 nor
// the new 07:30, until the second write restores it. Lengths -1 and 0 put nothing in the file, so
// one write is enough.
const CutWrite kCutWrites[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}};

// Both are set again in the test body, since globals keep their values from one row to the next.
int cutLength;
int cutFileWrites;

int CutFirstWrite(int handle, const void* buf, unsigned count) {
    if (ToConsole(handle, buf, count)) return static_cast<int>(count);
    // The old value is tested before the count goes up, so the first file write sees 0 and is cut.
    // The write that puts the old header back goes through whole.
    if (cutFileWrites++ > 0) return dos::services_default.write(handle, buf, count);
    if (cutLength < 0) {
        dos::set_error(ENOSPC);
        return -1;
    }
    return dos::services_default.write(handle, buf, static_cast<unsigned>(cutLength));
}

class ShortHeaderWrite : public PatchEventFileTest,
                         public ::testing::WithParamInterface<CutWrite> {};

TEST_P(ShortHeaderWrite, LeavesTheOldHeaderWhole) {
    const std::string path = dir.Write("event.fd", kHeader0600 + kTail);
    cutLength = GetParam().firstLength;
    cutFileWrites = 0;
    dos::services.write = CutFirstWrite;
    EXPECT_EQ(PatchEventFile(path.c_str()), 5);
    dos::services.write = guard.saved.write;
    EXPECT_EQ(dir.Read("event.fd"), kHeader0600 + kTail);
    // The failed write is reported once.
    EXPECT_EQ(console.err.find("Write-F can't write"), console.err.rfind("Write-F can't write"))
        << console.err;
    EXPECT_NE(console.err.find("Write-F can't write"), std::string::npos) << console.err;
    EXPECT_EQ(cutFileWrites, GetParam().fileWrites);
    ExpectNoFileLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortHeaderWrite, ::testing::ValuesIn(kCutWrites),
                         [](const ::testing::TestParamInfo<CutWrite>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // minus sign of -1 cannot appear: that row becomes "Fails", and 3
                             // becomes "Takes3".
                             const int length = info.param.firstLength;
                             return length < 0 ? std::string("Fails")
                                               : "Takes" + std::to_string(length);
                         });

TEST_F(PatchEventFileTest, FailingCloseIsStageSixAndTheObjectIsStillDeleted) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    dos::services.close = [](int) -> int {
        dos::set_error(EIO);
        return -1;
    };
    EXPECT_EQ(PatchEventFile(path.c_str()), 6);
    EXPECT_EQ(console.out, Changing("06:00", path));
    EXPECT_NE(console.err.find("Close-F can't close"), std::string::npos) << console.err;
    ExpectNoFileLeftOpen();
    // The header was already written when the close failed, and stage 6 does not take it back.
    EXPECT_EQ(dir.Read("event.fd"), std::string("\x40\x80\x2A\x07\x1E\x00\x01", 7));
}

TEST_F(PatchEventFileTest, TheHeaderIsWrittenWholeInOneWrite) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    // Static so that the lambda can use them without a capture, which would stop it from becoming
    // a function pointer. Statics outlive the test, so the count is set to zero before use.
    static int fileWrites;
    static unsigned lastCount;
    fileWrites = 0;
    dos::services.write = [](int handle, const void* buf, unsigned count) -> int {
        if (ToConsole(handle, buf, count)) return static_cast<int>(count);
        ++fileWrites;
        lastCount = count;
        return dos::services_default.write(handle, buf, count);
    };
    EXPECT_EQ(PatchEventFile(path.c_str()), 0);
    EXPECT_EQ(fileWrites, 1);
    // Two bytes change, yet the header goes out as one block of 7. Writing hour and minute
    // separately would fail here.
    EXPECT_EQ(lastCount, 7u);
}

// The dry run: the open, the checks and the seek of the real run through the
// platform layer; no write reaches the file.
class DryRunPatch : public PatchEventFileTest {
  protected:
    // The base goes first and the counting replacements follow. They pass the calls on to the
    // default services, so the file is really opened, read and closed.
    void SetUp() override {
        PatchEventFileTest::SetUp();
        DryRun = 1;
        opens = 0;
        seeks = 0;
        fileWrites = 0;
        dos::services.sopen = [](const char* path, unsigned oflag, unsigned shflag,
                                 unsigned pmode) -> int {
            ++opens;
            openFlags = oflag;
            shareFlags = shflag;
            permission = pmode;
            return dos::services_default.sopen(path, oflag, shflag, pmode);
        };
        dos::services.lseek = [](int handle, int32_t offs, int org) -> int32_t {
            ++seeks;
            return dos::services_default.lseek(handle, offs, org);
        };
        dos::services.write = [](int handle, const void* buf, unsigned count) -> int {
            if (ToConsole(handle, buf, count)) return static_cast<int>(count);
            ++fileWrites;
            return dos::services_default.write(handle, buf, count);
        };
    }
    // DryRun is a global: left at 1 it would turn the tests that run later into dry runs.
    void TearDown() override { DryRun = 0; }
    std::string WouldChange(const std::string& old, const std::string& path) const {
        return "would change @-event from " + old + " to 07:30 in " + path + "\n";
    }
    static int opens;
    static unsigned openFlags;
    static unsigned shareFlags;
    static unsigned permission;
    static int seeks;
    static int fileWrites;
};
// Static members declared in the class need one definition outside it. The three open arguments
// are not reset in SetUp, so they mean something only after an open has been seen.
int DryRunPatch::opens;
unsigned DryRunPatch::openFlags;
unsigned DryRunPatch::shareFlags;
unsigned DryRunPatch::permission;
int DryRunPatch::seeks;
int DryRunPatch::fileWrites;

TEST_F(DryRunPatch, OpensAsTheRealRunAndWritesNothing) {
    const std::string path = dir.Write("event.fd", kHeader0600 + kTail);
    EXPECT_EQ(PatchEventFile(path.c_str()), 0);
    EXPECT_EQ(opens, 1);
    // These three pin the arguments that reach the platform layer, so a dry run that opened the
    // file in some other way would be noticed.
    EXPECT_EQ(openFlags, 0x8002u);
    EXPECT_EQ(shareFlags, 0x0020u);
    EXPECT_EQ(permission, 0x0180u);
    // One seek is expected, the return to the start before the write that a dry run leaves out.
    EXPECT_EQ(seeks, 1);
    EXPECT_EQ(fileWrites, 0);
    EXPECT_EQ(console.out, WouldChange("06:00", path));
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(dir.Read("event.fd"), kHeader0600 + kTail);
    ExpectNoFileLeftOpen();
}

TEST_F(DryRunPatch, OldTimesAreSignedBytesAsInARealRun) {
    const std::string path = dir.Write("event.fd", std::string("\x40\x80\x2A\xFF\x80\x00\x01", 7));
    EXPECT_EQ(PatchEventFile(path.c_str()), 0);
    // Sign and format of the old time match the real run; the lines differ only in their opening
    // words.
    EXPECT_EQ(console.out, WouldChange("-1:-128", path));
}

TEST_F(DryRunPatch, AFailingReadIsStageTwo) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    dos::services.read = [](int, void*, unsigned) -> int {
        dos::set_error(EIO);
        return -1;
    };
    EXPECT_EQ(PatchEventFile(path.c_str()), 2);
    EXPECT_NE(console.err.find("Read-F can't read"), std::string::npos) << console.err;
    EXPECT_EQ(console.out, "");
    ExpectNoFileLeftOpen();
}

// The seek back to the start comes before the line, as in the real run.
TEST_F(DryRunPatch, AFailingSeekIsStageFourWithoutTheLine) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    // Takes the place of the counting entry from SetUp, so `seeks` stays 0 in this test.
    dos::services.lseek = [](int, int32_t, int) -> int32_t {
        dos::set_error(EIO);
        return -1;
    };
    EXPECT_EQ(PatchEventFile(path.c_str()), 4);
    EXPECT_EQ(console.out, "");
    EXPECT_NE(console.err.find("Seek-F can't seek"), std::string::npos) << console.err;
    EXPECT_EQ(fileWrites, 0);
    ExpectNoFileLeftOpen();
}

TEST_F(DryRunPatch, AFailingCloseIsStageSixAfterTheLine) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    dos::services.close = [](int) -> int {
        dos::set_error(EIO);
        return -1;
    };
    // The close counts in a dry run too: its failure gives stage 6 although there was nothing to
    // write.
    EXPECT_EQ(PatchEventFile(path.c_str()), 6);
    EXPECT_EQ(console.out, WouldChange("06:00", path));
    EXPECT_NE(console.err.find("Close-F can't close"), std::string::npos) << console.err;
    EXPECT_EQ(fileWrites, 0);
    ExpectNoFileLeftOpen();
    EXPECT_EQ(dir.Read("event.fd"), kHeader0600);
}

// With -u a file that already holds the new time goes through the stages of
// a dry run, its open, checks, seek and close, and is not written; one that
// differs is written as without -u. The line says which, by the two
// conditions, the dry run and the time the file holds.
class UnchangedPatch : public DryRunPatch {
  protected:
    void SetUp() override {
        DryRunPatch::SetUp();
        DryRun = 0;
        KeepUnchanged = 1;
    }
    void TearDown() override {
        KeepUnchanged = 0;
        DryRunPatch::TearDown();
    }
};

TEST_F(UnchangedPatch, AFileThatHoldsTheTimeIsCheckedButNotWritten) {
    const std::string at0730("\x40\x80\x2A\x07\x1E\x00\x01", 7);
    const std::string at0630("\x40\x80\x2A\x06\x1E\x00\x01", 7);
    const std::string at0731("\x40\x80\x2A\x07\x1F\x00\x01", 7);
    struct Row {
        int16_t dryRun;
        int16_t keep;
        const std::string* before;
        const char* line;  // with the path after it
        int writes;
    };
    const Row rows[] = {
        {0, 1, &at0730, "keeping @-event at 07:30 in ", 0},
        {1, 1, &at0730, "would keep @-event at 07:30 in ", 0},
        {0, 1, &kHeader0600, "changing @-event from 06:00 to 07:30 in ", 1},
        {1, 1, &kHeader0600, "would change @-event from 06:00 to 07:30 in ", 0},
        {0, 1, &at0630, "changing @-event from 06:30 to 07:30 in ", 1},
        {0, 1, &at0731, "changing @-event from 07:31 to 07:30 in ", 1},
        // Without -u a file that holds the time is written again.
        {0, 0, &at0730, "changing @-event from 07:30 to 07:30 in ", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const std::string path = dir.Write("event.fd", *row.before + kTail);
        DryRun = row.dryRun;
        KeepUnchanged = row.keep;
        opens = seeks = fileWrites = 0;
        console.Clear();
        EXPECT_EQ(PatchEventFile(path.c_str()), 0);
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(openFlags, 0x8002u);
        EXPECT_EQ(shareFlags, 0x0020u);
        EXPECT_EQ(seeks, 1);
        EXPECT_EQ(fileWrites, row.writes);
        EXPECT_EQ(console.out, row.line + path + "\n");
        EXPECT_EQ(console.err, "");
        const std::string after = row.writes ? at0730 : *row.before;
        EXPECT_EQ(dir.Read("event.fd"), after + kTail);
        ExpectNoFileLeftOpen();
    }
}

// The close of a file that is kept is stage 6, as in every run.
TEST_F(UnchangedPatch, AFailingCloseOfAKeptFileIsStageSix) {
    const std::string path = dir.Write("event.fd", std::string("\x40\x80\x2A\x07\x1E\x00\x01", 7));
    dos::services.close = [](int) -> int {
        dos::set_error(EIO);
        return -1;
    };
    EXPECT_EQ(PatchEventFile(path.c_str()), 6);
    EXPECT_EQ(console.out, "keeping @-event at 07:30 in " + path + "\n");
    EXPECT_NE(console.err.find("Close-F can't close"), std::string::npos) << console.err;
    EXPECT_EQ(fileWrites, 0);
    ExpectNoFileLeftOpen();
}

// With a wait, an open that another program refuses is tried again after
// short waits that grow to a second, each with a random part; the report of
// its failure comes once, after the last try. Any other failure ends the
// open at once.
class WaitingOpen : public PatchEventFileTest {
  protected:
    void SetUp() override {
        PatchEventFileTest::SetUp();
        tries = 0;
        refusals = 0;
        refusal = dos::kDosErrSharingViolation;
        dos::services.sopen = [](const char* path, unsigned oflag, unsigned shflag,
                                 unsigned pmode) -> int {
            ++tries;
            if (refusals < 0 || tries <= refusals) {
                if (refusal == 0) {
                    dos::set_error(ENOENT);
                } else {
                    errno = EACCES;
                    dos::doserrno = refusal;
                }
                return -1;
            }
            return dos::services_default.sopen(path, oflag, shflag, pmode);
        };
    }
    void TearDown() override { WaitSeconds = 0; }
    // The call's result and the seconds it waited, by the fake clock.
    std::pair<int16_t, double> Patch(const std::string& path) {
        FakeSleep::sleeps = 0;
        FakeSleep::sleptMs = 0;
        FakeSleep::waits.clear();
        const int16_t r = PatchEventFile(path.c_str());
        return {r, static_cast<double>(FakeSleep::sleptMs) / 1000};
    }
    static size_t Reports(const std::string& err) {
        size_t n = 0;
        for (size_t at = 0; (at = err.find("Open-F can't open", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }
    // The waits of the last call: each from half its step to the whole
    // step, the steps doubling from the first up to a second; the last one
    // may be cut to what was left of the wait.
    static void ExpectGrowingJitteredWaits(bool lastCut) {
        const auto& waits = FakeSleep::waits;
        uint64_t step = kFirstHeldStepMs;
        for (size_t i = 0; i < waits.size(); ++i) {
            SCOPED_TRACE("wait " + std::to_string(i) + " of step " + std::to_string(step));
            if (!(lastCut && i + 1 == waits.size())) {
                EXPECT_GE(waits[i], step / 2);
            }
            EXPECT_LE(waits[i], step);
            step = step * 2 > kLongestHeldStepMs ? kLongestHeldStepMs : step * 2;
        }
    }
    FakeSleep clock;
    static int tries;
    static int refusals;  // -1: every try
    static int refusal;   // the DOS error of a refusal; 0: the file is missing
};
int WaitingOpen::tries;
int WaitingOpen::refusals;
int WaitingOpen::refusal;

// A file let go after a few tries costs a few milliseconds.
TEST_F(WaitingOpen, AFileLetGoWithinTheWaitIsChanged) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    for (int err : {dos::kDosErrSharingViolation, dos::kDosErrLockViolation}) {
        SCOPED_TRACE(err);
        dir.Write("event.fd", kHeader0600);
        tries = 0;
        refusals = 3;
        refusal = err;
        WaitSeconds = 5;
        const auto [r, took] = Patch(path);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(tries, 4);
        EXPECT_EQ(FakeSleep::sleeps, 3);
        ExpectGrowingJitteredWaits(false);
        EXPECT_GE(took, 0.007);
        EXPECT_LE(took, 0.028);
        EXPECT_EQ(console.err, "");
        EXPECT_EQ(dir.Read("event.fd"), std::string("\x40\x80\x2A\x07\x1E\x00\x01", 7));
    }
}

// A file held throughout: the waits add up to the whole wait, none longer
// than a second, and the one report follows the last try.
TEST_F(WaitingOpen, AFileHeldThroughoutFailsOnceAfterTheWait) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    for (uint16_t seconds : {uint16_t{2}, uint16_t{65535}}) {
        SCOPED_TRACE(seconds);
        console.err.clear();
        tries = 0;
        refusals = -1;
        WaitSeconds = seconds;
        const auto [r, took] = Patch(path);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(FakeSleep::sleptMs, uint64_t{seconds} * 1000);
        EXPECT_EQ(tries, FakeSleep::sleeps + 1) << "a try after every wait";
        ExpectGrowingJitteredWaits(true);
        EXPECT_EQ(Reports(console.err), 1u) << console.err;
        // The report's two lines, then the one that says how long the run
        // waited for the file.
        EXPECT_EQ(console.err,
                  "Tornavel: error: file \"" + path + "\" Open-F can't open\n  (errno " +
                      std::to_string(EACCES) + ", " + std::strerror(EACCES) +
                      ")\n  (held by another program for " + std::to_string(seconds) + " s)\n");
        EXPECT_EQ(console.out, "");
        EXPECT_EQ(dir.Read("event.fd"), kHeader0600);
        ExpectNoFileLeftOpen();
    }
}

// The random part differs from one wait to the next and from one open to
// the next, and comes from a generator of its own: the sequence of the DOS
// library's rand is the same with and without the waits.
TEST_F(WaitingOpen, TheRandomPartIsItsOwn) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    refusals = -1;
    WaitSeconds = 10;
    dos::srand(7);
    const int first = std::rand();
    dos::srand(7);
    Patch(path);
    const std::vector<uint64_t> once = FakeSleep::waits;
    EXPECT_EQ(std::rand(), first);
    tries = 0;
    Patch(path);
    EXPECT_NE(FakeSleep::waits, once);
    // The waits of the longest step are not all one value.
    std::set<uint64_t> longest;
    for (uint64_t w : once)
        if (w >= kLongestHeldStepMs / 2) longest.insert(w);
    EXPECT_GT(longest.size(), 3u);
}

TEST_F(WaitingOpen, NoWaitForAnyOtherFailureNorWithoutTheOption) {
    const std::string path = dir.Write("event.fd", kHeader0600);
    struct Row {
        unsigned wait;
        int refusal;
    };
    for (const Row row :
         {Row{5, 0}, Row{0, dos::kDosErrSharingViolation}, Row{0, dos::kDosErrLockViolation}}) {
        SCOPED_TRACE(::testing::Message() << "wait " << row.wait << ", refusal " << row.refusal);
        console.err.clear();
        tries = 0;
        refusals = -1;
        refusal = row.refusal;
        WaitSeconds = static_cast<uint16_t>(row.wait);
        const auto [r, took] = Patch(path);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(tries, 1);
        EXPECT_LT(took, 0.5);
        EXPECT_EQ(Reports(console.err), 1u) << console.err;
        // A file another program holds is named as held, with the option
        // that waits for it; a missing one is not.
        const std::string held = "\n  (held by another program; -wSECONDS waits for it)\n";
        const bool named =
            console.err.size() > held.size() &&
            console.err.compare(console.err.size() - held.size(), held.size(), held) == 0;
        EXPECT_EQ(named, row.refusal != 0) << console.err;
        EXPECT_EQ(console.err.find("held by") == std::string::npos, row.refusal == 0);
    }
}

}  // namespace
