// File-system operations of moFile: delete, rename, size, status and times,
// modification time, length, region locking and a new name, each with its
// close-first rule, its report when the system call fails, and its silent
// results.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "file/moFile.h"
#include "platform/dos.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"

namespace {

// Without kOpenCreate this opens only a file that is already there. Tests that need a fresh file
// add the flag at the call, as the reopen after Kill does.
constexpr unsigned kRdWr = dos::kOpenRdWr | dos::kOpenBinary;

// The report of a failed operation with DebugLevel 0.
std::string Report(const moFile& f, const std::string& text, int err,
                   const std::string& detail = "") {
    // The name is taken from f.full when the helper runs, so call it after the operation. A failed
    // Rename or SetName must still show the old name here.
    std::string r = std::string(ProgName) + ": error: file \"" + f.full + "\" " + text + "\n";
    if (!detail.empty()) r += "  " + detail + "\n";
    r += "  (errno " + std::to_string(err) + ", " + dos::strerror(err) + ")\n";
    return r;
}

// The report that FailClose provokes: the EIO here must match the one set there. Close gives no
// detail line.
std::string CloseReport(const moFile& f) {
    return Report(f, "Close-F can't close", EIO);
}

// Stands in for the close entry and leaves the real handle open. A test that installs it has to
// put the real entry back before deleting the object, because the destructor closes again.
int FailClose(int) {
    dos::set_error(EIO);
    return -1;
}

// Counts of the calls to the entries by name that a closed object makes.
int gCalls = 0;

// Gives each test its own directory and a saved copy of the system-call table. Tests replace
// single entries in dos::services and copy guard.saved back where the real calls are needed before
// the test ends. The objects made here are plain pointers that the test itself deletes.
class FsOps : public ::testing::Test {
  protected:
    void SetUp() override {
        // With a nonzero code, a report that carries an errno would end the test program. Zero
        // lets the operation return its failure result so that it can be checked.
        SetFileErrExit(0);
        gCalls = 0;
    }

    // A null `bytes` gives an object whose file does not exist. A pointer to an empty string makes
    // an empty file, which is a different case for GetSize and GetStat.
    moFile* Make(const std::string& name, const std::string* bytes = nullptr, int bufSize = 512) {
        std::string path = bytes ? dir.Write(name, *bytes) : dir.File(name);
        return new moFile(path.c_str(), bufSize);
    }
    moFile* MakeOpen(const std::string& name, const std::string& bytes, int bufSize = 512) {
        moFile* f = Make(name, &bytes, bufSize);
        // This has to be EXPECT, since gtest's ASSERT macros return without a value and so cannot
        // be used in a function that returns a pointer.
        EXPECT_EQ(f->Open(kRdWr, dos::kShareDenyNo, dos::kPermRW), 1);
        return f;
    }
    bool Exists(const std::string& name) { return std::filesystem::exists(dir.File(name)); }

    TempDir dir;
    ServiceGuard guard;
};

// ---- Kill -----------------------------------------------------------------

TEST_F(FsOps, KillClosesAndDeletesAndKeepsTheName) {
    std::string bytes = "data";
    moFile* f = MakeOpen("k", bytes);
    // The byte stays in the object's buffer, so Kill has output to write and a handle to close
    // before it can delete the file.
    EXPECT_EQ(f->WriteChar('!'), 1);
    std::string name = f->full;
    ConsoleCapture console;
    // Kill, Rename and ChgSize give 0 for success and -1 for failure, while Open and SetName give
    // 1 for success and 0 for failure.
    EXPECT_EQ(f->Kill(), 0);
    EXPECT_EQ(f->IsOpen(), 0);
    EXPECT_EQ(f->handle, -1);
    EXPECT_FALSE(Exists("k"));
    EXPECT_EQ(name, f->full);
    EXPECT_EQ(f->errNo, 0);
    EXPECT_EQ(ConsoleCapture::err, "");
    // A new file of that name can be made again.
    EXPECT_EQ(f->Open(kRdWr | dos::kOpenCreate, dos::kShareDenyNo, dos::kPermRW), 1);
    EXPECT_TRUE(Exists("k"));
    // Size 0 shows that the reopened file is a new one: the old one held four bytes.
    EXPECT_EQ(f->GetSize(), 0);
    delete f;
}

TEST_F(FsOps, KillOfAMissingFileReports) {
    moFile* f = Make("missing");
    ConsoleCapture console;
    EXPECT_EQ(f->Kill(), -1);
    EXPECT_EQ(ConsoleCapture::err, Report(*f, "Kill-F can't kill", ENOENT));
    EXPECT_EQ(ConsoleCapture::out, "");
    EXPECT_EQ(f->errNo, ENOENT);
    EXPECT_EQ(f->dosErrNo, dos::kDosErrFileNotFound);
    // The detail text is shared by all reports, so it must be empty afterwards or a later report
    // would repeat it.
    EXPECT_STREQ(ErrDetail, "");
    delete f;
}

TEST_F(FsOps, KillWhenTheDeleteFails) {
    std::string bytes = "x";
    moFile* f = Make("k", &bytes);
    dos::services.unlink = [](const char*) -> int {
        // set_error supplies both numbers that the object records: errNo becomes EACCES and
        // dosErrNo the matching DOS code checked below.
        dos::set_error(EACCES);
        return -1;
    };
    ConsoleCapture console;
    EXPECT_EQ(f->Kill(), -1);
    EXPECT_EQ(ConsoleCapture::err, Report(*f, "Kill-F can't kill", EACCES));
    EXPECT_EQ(f->dosErrNo, dos::kDosErrAccessDenied);
    // The replacement did not touch the disk, so the file is still there; a Kill that deleted by
    // some other route would show up here.
    EXPECT_TRUE(Exists("k"));
    delete f;
}

// ---- The close-first rule ---------------------------------------------------

// Kill, Rename, SetName, SetDirName and SetModTime stop at a failing Close:
// one report, their failure result, nothing else done, the object still open
// under its old name.
TEST_F(FsOps, AFailingCloseStopsEveryOperationThatClosesFirst) {
    // One operation that closes first. Each op is a lambda without captures, so that it converts
    // to a plain function pointer, and all take the same arguments even where `other` has no use.
    struct Row {
        const char* name;
        int (*op)(moFile*, const std::string& other);
        // What the operation returns when its Close fails: -1 for Kill and Rename, 0 for the
        // naming calls, whose success value is 1.
        int failure;
    };
    const Row rows[] = {
        {"Kill", [](moFile* f, const std::string&) -> int { return f->Kill(); }, -1},
        {"Rename", [](moFile* f, const std::string& o) -> int { return f->Rename(o.c_str()); }, -1},
        {"SetName", [](moFile* f, const std::string& o) -> int { return f->SetName(o.c_str()); },
         0},
        {"SetDirName2",
         [](moFile* f, const std::string& o) -> int { return f->SetDirName(o.c_str(), "n"); }, 0},
        {"SetDirName3",
         [](moFile* f, const std::string& o) -> int { return f->SetDirName(o.c_str(), "n", ".t"); },
         0},
        {"SetModTime",
         [](moFile* f, const std::string&) -> int {
             // SetModTime returns nothing, so the row supplies the 0 it is compared with. The
             // report and the call count carry the check for this row.
             f->SetModTime(1000000000);
             return 0;
         },
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        moFile* f = MakeOpen("c", "contents");
        std::string oldFull = f->full;
        int16_t oldHandle = f->handle;
        // The comma operator counts the call and then returns -1. One call to any of the three
        // leaves gCalls above 0, which shows that the operation went on after the failed close.
        dos::services.unlink = [](const char*) -> int { return ++gCalls, -1; };
        dos::services.rename = [](const char*, const char*) -> int { return ++gCalls, -1; };
        dos::services.utime = [](const char*, const dos::UtimBuf*) -> int { return ++gCalls, -1; };
        // Installed last, after MakeOpen has opened the file with the real entries.
        dos::services.close = FailClose;
        {
            ConsoleCapture console;
            EXPECT_EQ(row.op(f, dir.File("other")), row.failure);
            EXPECT_EQ(ConsoleCapture::err, CloseReport(*f));
        }
        EXPECT_EQ(gCalls, 0);
        EXPECT_EQ(f->IsOpen(), 1);
        EXPECT_EQ(f->handle, oldHandle);
        EXPECT_EQ(f->full, oldFull);
        EXPECT_TRUE(Exists("c"));
        // The real close must be back before the delete; otherwise the destructor would report a
        // second failure and the handle would stay open for the next row, which uses the same file
        // name.
        dos::services = guard.saved;
        delete f;
    }
}

// ---- Rename -----------------------------------------------------------------

TEST_F(FsOps, RenameMovesTheFileAndTakesTheAbsoluteNewName) {
    moFile* f = MakeOpen("old", "abc");
    // Replaces the 'a' at position 0, but only in the buffer. "Zbc" under the new name proves that
    // it was written before the file moved.
    EXPECT_EQ(f->WriteChar('Z'), 1);
    // The new name below is relative, so the working directory has to be the test's own. ASSERT
    // stops here on failure, as the rename would otherwise aim at whatever directory the run
    // started in.
    ASSERT_EQ(dos::chdir(dir.path().string().c_str()), 0);
    ConsoleCapture console;
    EXPECT_EQ(f->Rename("new"), 0);
    EXPECT_EQ(ConsoleCapture::err, "");
    EXPECT_EQ(f->IsOpen(), 0);
    // `full` holds the resolved path and `given` the text as passed, so the two differ after a
    // rename to a relative name.
    EXPECT_EQ(std::string(f->full), dir.File("new"));
    EXPECT_EQ(std::string(f->given), "new");
    EXPECT_FALSE(Exists("old"));
    EXPECT_EQ(dir.Read("new"), "Zbc");  // pending output written by the close
    delete f;
}

// A failed rename reports the new name in the detail line, as text (never
// as a format) and cut to the line's size, and keeps the old name.
struct RenameFailure {
    const char* name;
    const char* file;  // the object's name
    bool exists;       // the file is there (the system call is then failed)
    int err;           // the error of the rename
    std::string newName;
    // The directory's path is known only at run time, so the table holds a bare name and the test
    // joins the two.
    bool inTheDir;  // newName is made a path in the test's directory
};

// gtest finds this by argument lookup and prints the row's name instead of the raw bytes of the
// struct.
void PrintTo(const RenameFailure& c, std::ostream* os) {
    *os << c.name;
}

// The first row lets the real rename fail; the other two inject their error. "%s" and "%n" would
// consume arguments if the text were used as a format. The 1000-character name is longer than the
// detail buffer, so its closing quote is cut off too.
const RenameFailure kRenameFailures[] = {
    {"OfAMissingFile", "missing", false, ENOENT, "elsewhere", true},
    {"NamesAreTextNotFormats", "a%s%n", true, EXDEV, "b%s%d%n", false},
    {"ALongNewNameIsCutInTheDetailLine", "r", true, ENAMETOOLONG, std::string(1000, 'n'), false},
};

class FailedRename : public FsOps, public ::testing::WithParamInterface<RenameFailure> {};

// A lambda with a capture cannot become a function pointer, so the replacement reads its error
// from here.
int gRenameError = 0;

TEST_P(FailedRename, ReportsTheNewNameAndKeepsTheOld) {
    const RenameFailure& c = GetParam();
    std::string bytes = "x";
    // The null pointer leaves the file out, so the system itself gives ENOENT and no replacement
    // is needed.
    moFile* f = Make(c.file, c.exists ? &bytes : nullptr);
    if (c.exists) {
        gRenameError = c.err;
        dos::services.rename = [](const char*, const char*) -> int {
            dos::set_error(gRenameError);
            return -1;
        };
    }
    const std::string oldFull = f->full;
    const std::string target = c.inTheDir ? dir.File(c.newName) : c.newName;
    ConsoleCapture console;
    EXPECT_EQ(f->Rename(target.c_str()), -1);
    // ErrDetail keeps its last byte for the terminator, so at most sizeof - 1 characters survive.
    // For a shorter text substr returns all of it.
    const std::string detail =
        ("can't rename to \"" + target + "\"").substr(0, sizeof ErrDetail - 1);
    EXPECT_EQ(ConsoleCapture::err, Report(*f, "Rename-F", c.err, detail));
    EXPECT_EQ(f->full, oldFull);
    EXPECT_EQ(f->errNo, c.err);
    EXPECT_STREQ(ErrDetail, "");
    delete f;
}

INSTANTIATE_TEST_SUITE_P(FsOps, FailedRename, ::testing::ValuesIn(kRenameFailures),
                         [](const ::testing::TestParamInfo<RenameFailure>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // and they must be unique within the suite.
                             return std::string(info.param.name);
                         });

// ---- GetSize, GetStat and the times --------------------------------------------

TEST_F(FsOps, GetSizeOfAMissingClosedFileIsZeroWithoutAReport) {
    moFile* f = Make("missing");
    // A leftover error. Finding 0 afterwards shows that GetSize clears errNo even when it takes
    // the silent path for a missing file.
    f->errNo = 77;
    ConsoleCapture console;
    // A missing file and an empty one both give 0; only other failures give -1.
    EXPECT_EQ(f->GetSize(), 0);
    EXPECT_EQ(ConsoleCapture::err, "");
    EXPECT_EQ(f->errNo, 0);
    delete f;
}

TEST_F(FsOps, GetSizeByNameAndByHandle) {
    std::string bytes = "0123456789";
    moFile* f = Make("s", &bytes);
    EXPECT_EQ(f->GetSize(), 10);
    EXPECT_EQ(f->Open(kRdWr, dos::kShareDenyNo, dos::kPermRW), 1);
    EXPECT_EQ(f->Seek(0, 2), 10);
    // The three bytes fit the 512-byte buffer and stay there, so the file still has 10 bytes until
    // Flush makes it 13.
    EXPECT_EQ(f->WriteBuf("abc", 3), 3);
    EXPECT_EQ(f->GetSize(), 10);  // pending output is not counted
    EXPECT_EQ(f->Flush(), 3);
    EXPECT_EQ(f->GetSize(), 13);
    delete f;
}

TEST_F(FsOps, GetSizeReportsAFailedStatus) {
    struct Row {
        const char* name;
        bool open;
        int err;
    };
    // EOVERFLOW: a file too large for a 32-bit size.
    const Row rows[] = {
        {"ByName", false, EOVERFLOW}, {"ByHandle", true, EOVERFLOW}, {"ByHandleIo", true, EIO}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = "abc";
        moFile* f = row.open ? MakeOpen("s", bytes) : Make("s", &bytes);
        // Static, so the lambdas can use it without a capture. The assignment is separate because
        // a static initialiser runs only for the first row.
        static int err;
        err = row.err;
        // Both status calls are replaced: a closed object asks by name and an open one by handle,
        // and each row must fail whichever it takes.
        dos::services.stat = [](const char*, dos::Stat*) -> int {
            dos::set_error(err);
            return -1;
        };
        dos::services.fstat = [](int, dos::Stat*) -> int {
            dos::set_error(err);
            return -1;
        };
        {
            ConsoleCapture console;
            EXPECT_EQ(f->GetSize(), -1);
            EXPECT_EQ(ConsoleCapture::err, Report(*f, "GetSize-F", row.err));
        }
        EXPECT_EQ(f->errNo, row.err);
        dos::services = guard.saved;
        delete f;
    }
}

TEST_F(FsOps, AFileBeyondThirtyTwoBitsIsAFailureNotAWrappedSize) {
    std::string bytes;
    moFile* f = Make("huge", &bytes);
    std::error_code ec;
    // 3 << 30 is 3221225472, above the largest signed 32-bit value 2147483647. Cut to 32 bits it
    // would read as -1073741824.
    std::filesystem::resize_file(dir.File("huge"), (uintmax_t{3} << 30), ec);  // sparse
    if (ec) {
        // GTEST_SKIP returns from the test at once, so the object has to go first.
        delete f;
        GTEST_SKIP() << "cannot make a 3 GiB sparse file here: " << ec.message();
    }
    ConsoleCapture console;
    EXPECT_EQ(f->GetSize(), -1);
    EXPECT_EQ(ConsoleCapture::err, Report(*f, "GetSize-F", EOVERFLOW));
    // The capture gathers text across calls. Clearing it keeps the GetSize report out of the
    // comparison for GetStat.
    console.Clear();
    dos::Stat rec;
    EXPECT_EQ(f->GetStat(&rec), nullptr);
    EXPECT_EQ(ConsoleCapture::err, Report(*f, "GetStat-F", EOVERFLOW));
    delete f;
}

TEST_F(FsOps, GetStatFillsTheRecordByNameAndByHandle) {
    std::string bytes = "12345";
    moFile* f = Make("st", &bytes);
    // The access time comes first and the modification time second. The values differ so that a
    // swap would be noticed.
    dos::UtimBuf times{1000000000, 1100000000};
    ASSERT_EQ(dos::utime(f->full, &times), 0);
    dos::Stat rec{};
    // Success hands back the caller's own pointer and failure gives null.
    EXPECT_EQ(f->GetStat(&rec), &rec);
    EXPECT_EQ(rec.size, 5);
    EXPECT_EQ(rec.atime, 1000000000);
    EXPECT_EQ(rec.mtime, 1100000000);
    EXPECT_EQ(f->GetMTime(), 1100000000);
    EXPECT_EQ(f->GetATime(), 1000000000);
    EXPECT_EQ(f->GetCTime(), rec.ctime);
    // utime cannot choose this time, so the test only compares it with the record and rules out 0,
    // the getters' failure result.
    EXPECT_NE(f->GetCTime(), 0);
    EXPECT_EQ(f->Open(kRdWr, dos::kShareDenyNo, dos::kPermRW), 1);
    dos::Stat rec2{};
    EXPECT_EQ(f->GetStat(&rec2), &rec2);
    EXPECT_EQ(rec2.size, 5);
    EXPECT_EQ(rec2.mtime, 1100000000);
    delete f;
}

TEST_F(FsOps, StatusOfAMissingFileIsReported) {
    moFile* f = Make("missing");
    ConsoleCapture console;
    dos::Stat rec;
    EXPECT_EQ(f->GetStat(&rec), nullptr);
    EXPECT_EQ(ConsoleCapture::err, Report(*f, "GetStat-F", ENOENT));
    EXPECT_EQ(f->errNo, ENOENT);
    // The three getters share one failure path: each returns 0 and the report names GetStat, which
    // does the work for them.
    int32_t (moFile::*getters[])() = {&moFile::GetCTime, &moFile::GetMTime, &moFile::GetATime};
    for (auto getter : getters) {
        console.Clear();
        EXPECT_EQ((f->*getter)(), 0);
        EXPECT_EQ(ConsoleCapture::err, Report(*f, "GetStat-F", ENOENT));
    }
    delete f;
}

TEST_F(FsOps, GetStatReportsAFailedStatus) {
    std::string bytes = "abc";
    moFile* f = Make("big", &bytes);
    dos::services.stat = [](const char*, dos::Stat*) -> int {
        dos::set_error(EOVERFLOW);
        return -1;
    };
    ConsoleCapture console;
    dos::Stat rec;
    EXPECT_EQ(f->GetStat(&rec), nullptr);
    EXPECT_EQ(ConsoleCapture::err, Report(*f, "GetStat-F", EOVERFLOW));
    console.Clear();
    EXPECT_EQ(f->GetMTime(), 0);
    EXPECT_EQ(ConsoleCapture::err, Report(*f, "GetStat-F", EOVERFLOW));
    delete f;
}

// ---- SetModTime -------------------------------------------------------------------

TEST_F(FsOps, SetModTimeSetsTheTimeAndKeepsTheAccessTime) {
    std::string bytes = "x";
    moFile* f = Make("t", &bytes);
    dos::UtimBuf times{1000000000, 1100000000};
    ASSERT_EQ(dos::utime(f->full, &times), 0);
    // Must be 0 after the call, so success clears an old error.
    f->errNo = 5;
    ConsoleCapture console;
    // utime sets both times at once, so the current access time has to be read first and passed
    // back. That is why a missing file fails with a GetStat report.
    f->SetModTime(1200000000);
    EXPECT_EQ(ConsoleCapture::err, "");
    EXPECT_EQ(f->errNo, 0);
    dos::Stat rec;
    ASSERT_EQ(dos::stat(f->full, &rec), 0);
    EXPECT_EQ(rec.mtime, 1200000000);
    EXPECT_EQ(rec.atime, 1000000000);
    delete f;
}

TEST_F(FsOps, SetModTimeOnAnOpenObjectClosesItFirst) {
    moFile* f = MakeOpen("t", "abc");
    EXPECT_EQ(f->Seek(0, 2), 3);
    // These bytes are still pending. The close must write them before the time is set, or the late
    // write would move the modification time away from 1200000000.
    EXPECT_EQ(f->WriteBuf("de", 2), 2);
    ConsoleCapture console;
    f->SetModTime(1200000000);
    EXPECT_EQ(ConsoleCapture::err, "");
    EXPECT_EQ(f->IsOpen(), 0);
    EXPECT_EQ(dir.Read("t"), "abcde");
    dos::Stat rec;
    ASSERT_EQ(dos::stat(f->full, &rec), 0);
    EXPECT_EQ(rec.mtime, 1200000000);
    // It can be opened again.
    EXPECT_EQ(f->Open(kRdWr, dos::kShareDenyNo, dos::kPermRW), 1);
    delete f;
}

TEST_F(FsOps, SetModTimeReportsAFailure) {
    std::string bytes = "x";
    moFile* f = Make("t", &bytes);
    dos::services.utime = [](const char*, const dos::UtimBuf*) -> int {
        dos::set_error(EPERM);
        return -1;
    };
    {
        ConsoleCapture console;
        f->SetModTime(1200000000);
        EXPECT_EQ(ConsoleCapture::err, Report(*f, "SetModTime-F", EPERM));
        EXPECT_EQ(f->errNo, EPERM);
    }
    // A missing file fails in the status step, before utime.
    moFile* g = Make("missing");
    // This replacement would succeed and be counted, so gCalls staying 0 proves that the status
    // step stopped the operation.
    dos::services.utime = [](const char*, const dos::UtimBuf*) -> int { return ++gCalls, 0; };
    {
        ConsoleCapture console;
        g->SetModTime(1200000000);
        EXPECT_EQ(ConsoleCapture::err, Report(*g, "GetStat-F", ENOENT));
    }
    EXPECT_EQ(gCalls, 0);
    delete f;
    delete g;
}

// ---- ChgSize ------------------------------------------------------------------------

TEST_F(FsOps, ChgSizeOnAClosedObjectFailsSilently) {
    std::string bytes = "abc";
    moFile* f = Make("z", &bytes);
    // Unlike GetSize, the refusal on a closed object leaves errNo alone, so 77 must still be
    // there.
    f->errNo = 77;
    dos::services.chsize = [](int, int32_t) -> int { return ++gCalls, 0; };
    ConsoleCapture console;
    EXPECT_EQ(f->ChgSize(1), -1);
    EXPECT_EQ(ConsoleCapture::err, "");
    EXPECT_EQ(f->errNo, 77);
    EXPECT_EQ(gCalls, 0);
    delete f;
}

TEST_F(FsOps, ChgSizeExtendsWithZerosOrCutsAndKeepsThePositions) {
    moFile* f = MakeOpen("z", "abcdef", 4);
    // With a 4-byte buffer the first ReadChar loads "abcd" and hands out 'a': the handle stands at
    // 4 and the caller at 1.
    EXPECT_EQ(f->ReadChar(), 'a');  // read-ahead "bcd", handle at 4
    EXPECT_EQ(f->ChgSize(9), 0);
    // A seek of 0 from the current position only asks where the handle stands. Resizing may move
    // it, so it must have been put back to 4.
    EXPECT_EQ(dos::lseek(f->handle, 0, 1), 4);
    EXPECT_EQ(f->physPos, 4);
    EXPECT_EQ(f->userPos, 1);
    EXPECT_EQ(f->ReadChar(), 'b');
    // The length is given because the constructor would stop at the first zero byte otherwise.
    EXPECT_EQ(dir.Read("z"), std::string("abcdef\0\0\0", 9));
    EXPECT_EQ(f->ChgSize(2), 0);
    // The file now ends at 2, yet the handle stays at 4: a position beyond the end is kept, not
    // pulled back.
    EXPECT_EQ(dos::lseek(f->handle, 0, 1), 4);
    EXPECT_EQ(dir.Read("z"), "ab");
    EXPECT_EQ(f->errNo, 0);
    delete f;
}

TEST_F(FsOps, ChgSizeReportsAFailureWithTheSize) {
    moFile* f = MakeOpen("z", "abc");
    dos::services.chsize = [](int, int32_t) -> int {
        dos::set_error(ENOSPC);
        return -1;
    };
    ConsoleCapture console;
    EXPECT_EQ(f->ChgSize(123456789), -1);
    EXPECT_EQ(ConsoleCapture::err, Report(*f, "ChgSize-F", ENOSPC, "can't resize to 123456789"));
    EXPECT_EQ(f->errNo, ENOSPC);
    console.Clear();
    // Only this entry goes back to the system's own, so the next call is refused for real. The
    // errno is left to the platform, and the check looks just for the detail line.
    dos::services.chsize = dos::services_default.chsize;
    EXPECT_EQ(f->ChgSize(-1), -1);  // refused by the system
    EXPECT_EQ(ConsoleCapture::err.find("  can't resize to -1\n") != std::string::npos, true);
    delete f;
}

// ---- Lock -----------------------------------------------------------------------------

int gLockHandle, gLockMode;
// The replacement for locking writes its arguments here, since it cannot capture the test's
// locals.
int32_t gLockCount;

TEST_F(FsOps, LockDoesNothingWhileLockingIsOff) {
    // FileLocking is a global, so the tests that set it to 1 set it back to 0 by hand; a leftover
    // 1 would make this test meaningless.
    ASSERT_EQ(FileLocking, 0);
    moFile* f = MakeOpen("l", "abc");
    dos::services.locking = [](int, int, int32_t) -> int { return ++gCalls, -1; };
    f->errNo = 9;
    ConsoleCapture console;
    for (int16_t mode = 0; mode <= 4; ++mode) EXPECT_EQ(f->Lock(mode, 10), 0);
    moFile* closed = Make("none");
    // A closed object also gets 0: with locking off the handle is not looked at.
    EXPECT_EQ(closed->Lock(1, 10), 0);
    EXPECT_EQ(gCalls, 0);
    EXPECT_EQ(f->errNo, 9);
    EXPECT_EQ(ConsoleCapture::err, "");
    delete f;
    delete closed;
}

TEST_F(FsOps, LockPassesModeAndCountToThePlatformAndReportsNothing) {
    moFile* f = MakeOpen("l", "abcdef");
    FileLocking = 1;
    dos::services.locking = [](int h, int mode, int32_t count) -> int {
        gLockHandle = h;
        gLockMode = mode;
        gLockCount = count;
        // The error is set on purpose: errNo must stay 0 below, as Lock passes on the -1 without
        // recording or reporting why.
        dos::set_error(EDEADLK);
        return -1;
    };
    f->errNo = 0;
    ConsoleCapture console;
    EXPECT_EQ(f->Lock(1, 6), -1);
    EXPECT_EQ(gLockHandle, f->handle);
    EXPECT_EQ(gLockMode, 1);
    EXPECT_EQ(gLockCount, 6);
    EXPECT_EQ(f->errNo, 0);
    EXPECT_EQ(ConsoleCapture::err, "");
    FileLocking = 0;
    delete f;
}

TEST_F(FsOps, LockTakesAndReleasesARealRegion) {
    moFile* a = MakeOpen("l", "abcdefgh");
    // A second object on the same file, so it has its own handle and its own position. Both opens
    // deny nothing, or this one would be refused.
    moFile* b = new moFile(a->full, 512);
    ASSERT_EQ(b->Open(kRdWr, dos::kShareDenyNo, dos::kPermRW), 1);
    FileLocking = 1;
    ConsoleCapture console;
    // A lock starts at the handle's position. Here it covers bytes 0 to 3, and b's attempt from
    // position 0 overlaps it.
    EXPECT_EQ(a->Lock(dos::kLockNoWait, 4), 0);
    EXPECT_EQ(b->Lock(dos::kLockNoWait, 4), -1);  // the same bytes, another handle
    EXPECT_EQ(b->Seek(4, 0), 4);
    EXPECT_EQ(b->Lock(dos::kLockNoWait, 4), 0);  // the next four are free
    EXPECT_EQ(b->Seek(0, 0), 0);
    // Releasing also works from the current position, so a must not have moved since it took the
    // lock.
    EXPECT_EQ(a->Lock(dos::kLockUnlock, 4), 0);
    EXPECT_EQ(b->Lock(dos::kLockNoWait, 4), 0);
    EXPECT_EQ(ConsoleCapture::err, "");
    FileLocking = 0;
    delete a;
    delete b;
}

// ---- SetName and SetDirName --------------------------------------------------------------

TEST_F(FsOps, SetNameAndSetDirNameNameAnotherFileWithoutTouchingTheDisk) {
    struct Row {
        const char* name;
        int16_t (*op)(moFile*, const std::string& d);
        // Builds the expected name with moPath, so the test checks that the object names a file in
        // the same way.
        std::string (*want)(const std::string& d);
    };
    const Row rows[] = {
        {"SetName", [](moFile* f, const std::string& d) { return f->SetName((d + "/n1").c_str()); },
         [](const std::string& d) -> std::string {
             // The return type std::string makes a copy before the temporary moPath is destroyed;
             // a deduced type would be a pointer into it.
             return moPath((d + "/n1").c_str(), kMoPathAsNamed).full;
         }},
        {"SetDirName2",
         [](moFile* f, const std::string& d) { return f->SetDirName(d.c_str(), "n2"); },
         [](const std::string& d) -> std::string { return moPath(d.c_str(), "n2").full; }},
        {"SetDirName3",
         [](moFile* f, const std::string& d) { return f->SetDirName(d.c_str(), "n3", ".ext"); },
         [](const std::string& d) -> std::string { return moPath(d.c_str(), "n3", ".ext").full; }},
    };
    for (const Row& row : rows) {
        for (bool open : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (open ? " open" : " closed"));
            moFile* f = MakeOpen("orig", "abc");
            if (open) {
                // This pending byte belongs to the old file. "Xbc" in "orig" shows that it was
                // written there before the name changed.
                EXPECT_EQ(f->WriteChar('X'), 1);
            } else {
                EXPECT_EQ(f->Close(), 0);
            }
            ConsoleCapture console;
            EXPECT_EQ(row.op(f, dir.path().string()), 1);
            EXPECT_EQ(ConsoleCapture::err, "");
            EXPECT_EQ(std::string(f->full), row.want(dir.path().string()));
            EXPECT_EQ(f->IsOpen(), 0);
            EXPECT_EQ(dir.Read("orig"), open ? "Xbc" : "abc");
            EXPECT_FALSE(std::filesystem::exists(f->full));
            // Ready to open the new name.
            EXPECT_EQ(f->Open(kRdWr | dos::kOpenCreate, dos::kShareDenyNo, dos::kPermRW), 1);
            EXPECT_TRUE(std::filesystem::exists(f->full));
            delete f;
            // The open pass uses the same new name and expects no file under it, so the one just
            // created has to go.
            std::filesystem::remove(row.want(dir.path().string()));
        }
    }
}

}  // namespace
