#include "console/out.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "file/moFile.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"

namespace {

std::string ErrnoLine(int err) {
    return "  (errno " + std::to_string(err) + ", " + std::strerror(err) + ")\n";
}

// The report of a failing write of `count` bytes at position 0. A console
// is called what it is.
std::string WriteReport(const moFile& file, int err, unsigned count) {
    std::string name = &file == &moStdout   ? "standard output"
                       : &file == &moStderr ? "standard error"
                                            : std::string("file \"") + file.full + "\"";
    return "Tornavel: error: " + name + " Write-F can't write\n" + "  pos 0x0, count " +
           std::to_string(count) + "\n" + ErrnoLine(err);
}

// System-call replacements: writes to the handles in failHandles fail; every
// write is counted per handle; everything else goes to the console capture.
int failHandles[4] = {-1, -1, -1, -1};
int failErr = ENOSPC;
int writesTo[1024];
decltype(dos::services.write) nextWrite = nullptr;

int FailingWrite(int handle, const void* buf, unsigned count) {
    if (handle >= 0 && handle < 1024) ++writesTo[handle];
    for (int h : failHandles) {
        if (h == handle) {
            dos::set_error(failErr);
            return -1;
        }
    }
    return nextWrite(handle, buf, count);
}

int mallocCalls = 0;
void* CountingMalloc(size_t size) {
    ++mallocCalls;
    return dos::services_default.malloc(size);
}

class Out : public ::testing::Test {
  protected:
    void SetUp() override {
        SetFileErrExit(0);
        for (int& h : failHandles) h = -1;
        std::memset(writesTo, 0, sizeof writesTo);
        nextWrite = dos::services.write;
        dos::services.write = FailingWrite;
    }
    void TearDown() override {
        for (moFile* log : logs) delete log;
    }

    // A log file (created, appended to), not yet a channel.
    moFile* Log(const std::string& name) {
        moFile* log = new moFile(dir.File(name).c_str(), 512);
        EXPECT_EQ(log->Open(0x8109, 0x0020, 0x0180), 1);
        logs.push_back(log);
        return log;
    }
    std::string Content(const std::string& name) { return dir.Read(name); }
    const std::string& Stdout() { return ConsoleCapture::out; }
    const std::string& Stderr() { return ConsoleCapture::err; }

    ServiceGuard guard;
    ConsoleCapture capture;
    TempDir dir;
    std::vector<moFile*> logs;
};

TEST_F(Out, StartUpListWritesToStdoutAndErrorsToStderrOnce) {
    ASSERT_NE(OutList, nullptr);
    EXPECT_EQ(OutList->file, &moStdout);
    EXPECT_EQ(OutList->back, &OutList);
    EXPECT_EQ(OutList->next, nullptr);
    OutPrint("changing %s %02d\n", "x", 7);
    EXPECT_EQ(Stdout(), "changing x 07\n");
    EXPECT_EQ(Stderr(), "");
    EXPECT_EQ(OutError("bad %d\n", 3), 0);
    EXPECT_EQ(Stdout(), "changing x 07\n");
    EXPECT_EQ(Stderr(), "bad 3\n");
    // The error console left the list again.
    EXPECT_EQ(OutList->file, &moStdout);
    EXPECT_EQ(OutList->next, nullptr);
}

TEST_F(Out, LogReceivesEverythingConsoleEachMessageOnce) {
    OutAdd(Log("run.log"));
    OutPrint("work\n");
    OutError("error\n");
    EXPECT_EQ(Stdout(), "work\n");
    EXPECT_EQ(Stderr(), "error\n");
    EXPECT_EQ(Content("run.log"), "work\nerror\n");
}

TEST_F(Out, QuietModeLeavesLogAndErrorConsole) {
    EXPECT_EQ(OutRemove(&moStdout), 1);
    OutAdd(Log("run.log"));
    OutPrint("work\n");
    OutError("error\n");
    EXPECT_EQ(Stdout(), "");
    EXPECT_EQ(Stderr(), "error\n");
    EXPECT_EQ(Content("run.log"), "work\nerror\n");
}

TEST_F(Out, SwitchTurnsAChannelOffAndBack) {
    moFile* log = Log("run.log");
    OutAdd(log);
    int16_t was = OutSwitch(&moStdout, 0);
    EXPECT_EQ(was, 1);
    OutPrint("header\n");
    EXPECT_EQ(OutSwitch(&moStdout, was), 0);
    OutPrint("work\n");
    EXPECT_EQ(Stdout(), "work\n");
    EXPECT_EQ(Content("run.log"), "header\nwork\n");
    EXPECT_EQ(OutSwitch(&moStderr, 1), 0);
    EXPECT_EQ(OutRemove(&moStderr), 0);
}

// A message is formatted at the length it needs, up to the limit of 65,535
// characters; a longer one is cut there and still ends its line. Each is
// one write.
TEST_F(Out, MessagesTakeTheirLengthUpToTheLimitAndKeepTheirLineEnd) {
    struct Row {
        size_t length;
        std::string written;  // empty: the text itself
    };
    std::string over(70000, 'c');
    over.back() = '\n';
    const Row rows[] = {
        {2048, ""},
        {3000, ""},
        {4095 * 4 + 60, ""},
        {static_cast<size_t>(kOutTextLimit), ""},
        {static_cast<size_t>(kOutTextLimit) + 1, std::string(kOutTextLimit - 1, 'c') + "\n"},
        {over.size(), std::string(kOutTextLimit - 1, 'c') + "\n"},
    };
    int writes = 0;
    for (const Row& row : rows) {
        capture.Clear();
        std::string text(row.length, 'c');
        text.back() = '\n';
        OutPrint("%s", text.c_str());
        EXPECT_EQ(Stdout(), row.written.empty() ? text : row.written) << row.length;
        EXPECT_EQ(writesTo[1], ++writes) << row.length;
        EXPECT_LE(OutBufferSize, kOutTextLimit);
    }
    capture.Clear();
    OutPrint("%s", "");
    EXPECT_EQ(Stdout(), "");
    // The buffer grew to the limit and goes with the last channel.
    EXPECT_EQ(OutBufferSize, kOutTextLimit);
    OutRemove(&moStdout);
    EXPECT_EQ(OutBuffer, nullptr);
    EXPECT_EQ(OutBufferSize, 0);
    OutAdd(&moStdout);
}

TEST_F(Out, EmptyListFormatsAndAllocatesNothing) {
    OutClear();
    EXPECT_EQ(OutList, nullptr);
    EXPECT_EQ(OutBuffer, nullptr);
    dos::services.malloc = CountingMalloc;
    OutPrint("lost %s\n", "text");
    OutDebug(~0u, "lost\n");
    EXPECT_EQ(mallocCalls, 0);
    EXPECT_EQ(OutBuffer, nullptr);
    EXPECT_EQ(Stdout(), "");
    // An error still reaches the error console, and its buffer goes again.
    OutError("error\n");
    EXPECT_EQ(Stderr(), "error\n");
    EXPECT_EQ(OutList, nullptr);
    EXPECT_EQ(OutBuffer, nullptr);
}

TEST_F(Out, BufferFreedWithTheLastChannelAndMadeAgain) {
    OutPrint("one\n");
    EXPECT_NE(OutBuffer, nullptr);
    EXPECT_EQ(OutRemove(&moStdout), 1);
    EXPECT_EQ(OutList, nullptr);
    EXPECT_EQ(OutBuffer, nullptr);
    OutAdd(&moStdout);
    EXPECT_EQ(OutBuffer, nullptr);
    OutPrint("two\n");
    EXPECT_NE(OutBuffer, nullptr);
    EXPECT_EQ(Stdout(), "one\ntwo\n");
}

TEST_F(Out, ChannelAddedTwiceReceivesTwice) {
    moFile* log = Log("run.log");
    OutAdd(log);
    OutAdd(log);
    OutPrint("m\n");
    EXPECT_EQ(Content("run.log"), "m\nm\n");
    EXPECT_EQ(OutRemove(log), 1);
    OutPrint("n\n");
    EXPECT_EQ(Content("run.log"), "m\nm\nn\n");
    EXPECT_EQ(OutRemove(log), 1);
    EXPECT_EQ(OutRemove(log), 0);
    OutPrint("o\n");
    EXPECT_EQ(Content("run.log"), "m\nm\nn\n");
    EXPECT_EQ(Stdout(), "m\nn\no\n");
}

TEST_F(Out, RemovalKeepsTheLinksOfTheOtherNodes) {
    moFile* a = Log("a");
    moFile* b = Log("b");
    moFile* c = Log("c");
    OutAdd(a);
    OutAdd(b);
    OutAdd(c);  // c, b, a, stdout
    EXPECT_EQ(OutRemove(b), 1);
    OutNode* first = OutList;
    ASSERT_EQ(first->file, c);
    ASSERT_EQ(first->next->file, a);
    EXPECT_EQ(first->back, &OutList);
    EXPECT_EQ(first->next->back, &first->next);
    moFile* d = Log("d");
    OutAdd(d);
    EXPECT_EQ(OutList->file, d);
    EXPECT_EQ(OutList->next, first);
    EXPECT_EQ(first->back, &OutList->next);
    // Removing the first node hands OutList on.
    EXPECT_EQ(OutRemove(d), 1);
    EXPECT_EQ(OutList, first);
    EXPECT_EQ(first->back, &OutList);
    OutAdd(d);
    OutPrint("m\n");
    for (const char* name : {"a", "c", "d"}) EXPECT_EQ(Content(name), "m\n") << name;
    EXPECT_EQ(Content("b"), "");
    EXPECT_EQ(Stdout(), "m\n");
}

TEST_F(Out, FirstActiveConsoleNodeTakesTheMessage) {
    OutAdd(&moStderr);  // stderr, stdout
    OutPrint("a\n");
    EXPECT_EQ(Stderr(), "a\n");
    EXPECT_EQ(Stdout(), "");
    // A console node switched off does not count.
    OutSwitch(&moStderr, 0);
    OutPrint("b\n");
    EXPECT_EQ(Stdout(), "b\n");
    OutSwitch(&moStderr, 1);
    OutRemove(&moStderr);
    // Standard output muted is skipped and does not count either.
    OutMuteStdout = 1;
    OutPrint("c\n");
    EXPECT_EQ(Stdout(), "b\n");
    OutRemove(&moStdout);
    OutAdd(&moStderr);
    OutAdd(&moStdout);  // stdout, stderr
    OutPrint("d\n");
    EXPECT_EQ(Stderr(), "a\nd\n");
    EXPECT_EQ(Stdout(), "b\n");
    OutMuteStdout = 0;
    OutPrint("e\n");
    EXPECT_EQ(Stdout(), "b\ne\n");
    EXPECT_EQ(Stderr(), "a\nd\n");
}

TEST_F(Out, NodeWithoutFileIsSkipped) {
    OutAdd(nullptr);
    OutPrint("m\n");
    EXPECT_EQ(Stdout(), "m\n");
    EXPECT_EQ(OutRemove(nullptr), 1);
}

TEST_F(Out, DebugMessagesNeedASharedMaskBit) {
    OutDebug(1, "never\n");
    OutDebugMask = 0x4;
    OutDebug(0x3, "no\n");
    OutDebug(0x6, "yes %d\n", 6);
    OutDebugMask = 0;
    EXPECT_EQ(Stdout(), "yes 6\n");
}

void PrintV2(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    OutPrintV2(1, fmt, args);
    va_end(args);
}

int ErrorV2(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = OutErrorV2(1, fmt, args);
    va_end(args);
    return r;
}

TEST_F(Out, EntryPointsWithALeadingArgument) {
    OutPrint2(99, "p%d\n", 1);
    PrintV2("p%d\n", 2);
    EXPECT_EQ(OutError2(99, "e%d\n", 1), 0);
    EXPECT_EQ(ErrorV2("e%d\n", 2), 0);
    EXPECT_EQ(Stdout(), "p1\np2\n");
    EXPECT_EQ(Stderr(), "e1\ne2\n");
}

TEST_F(Out, ErrorCommitsTheConsolesNotTheDisk) {
    static int commits;
    commits = 0;
    dos::services.commit = [](int) {
        ++commits;
        return 0;
    };
    OutAdd(Log("run.log"));
    EXPECT_EQ(OutError("e\n"), 0);
    EXPECT_EQ(commits, 0);
}

// A channel whose writes fail reports through the other channels once per
// failed write; its report never goes back to it, and the message still
// reaches the channels after it unchanged.
TEST_F(Out, FailingChannelIsReportedOnceAndTheMessageGoesOn) {
    moFile* good = Log("good.log");
    moFile* full = Log("full.log");
    OutAdd(good);
    OutAdd(full);  // full, good, stdout
    failHandles[0] = full->handle;
    OutPrint("hello\n");
    std::string report = WriteReport(*full, ENOSPC, 6);
    EXPECT_EQ(Stderr(), report);
    EXPECT_EQ(Stdout(), "hello\n");
    EXPECT_EQ(Content("good.log"), report + "hello\n");
    EXPECT_EQ(writesTo[full->handle], 1);
    EXPECT_NE(OutBuffer, nullptr);
    EXPECT_EQ(OutList->file, full);
    EXPECT_EQ(OutList->next->file, good);
}

// A channel that fails with an error every later write would repeat (a
// broken pipe, the file-size limit, a full disk) is reported once and then
// left out; one that may recover (an I/O error) is tried and reported for
// every message.
TEST_F(Out, ChannelFailingOnEveryWriteGivesBoundedOutput) {
    struct Row {
        int err;
        int writes;  // of the 100 messages that reach the failing channel
    };
    const Row rows[] = {{ENOSPC, 1}, {EFBIG, 1}, {EPIPE, 1}, {EIO, 100}};
    EXPECT_EQ(OutRemove(&moStdout), 1);
    for (const Row& row : rows) {
        moFile* full = Log("full" + std::to_string(row.err) + ".log");
        OutAdd(full);
        failHandles[0] = full->handle;
        failErr = row.err;
        capture.Clear();
        std::string report = WriteReport(*full, row.err, 2);
        std::string expected;
        for (int i = 0; i < 100; ++i) {
            OutPrint("%02d", i);
            if (i < row.writes) expected += report;
        }
        EXPECT_EQ(Stderr(), expected) << row.err;
        EXPECT_EQ(writesTo[full->handle], row.writes) << row.err;
        EXPECT_EQ(Content("full" + std::to_string(row.err) + ".log"), "");
        OutRemove(full);
    }
    failErr = ENOSPC;
}

// The leave-out belongs to the channel: a log added again (a new name)
// starts afresh, and a log added twice is left out on both nodes.
TEST_F(Out, ALeftOutChannelAddedAgainIsTriedAgain) {
    moFile* log = Log("run.log");
    OutAdd(log);
    OutAdd(log);
    failHandles[0] = log->handle;
    OutPrint("a\n");
    OutPrint("b\n");
    EXPECT_EQ(writesTo[log->handle], 1);
    EXPECT_EQ(Stderr(), WriteReport(*log, ENOSPC, 2));
    OutRemove(log);
    OutRemove(log);
    failHandles[0] = -1;
    OutAdd(log);
    OutPrint("c\n");
    EXPECT_EQ(writesTo[log->handle], 2);
    EXPECT_EQ(Content("run.log"), "c\n");
    EXPECT_EQ(Stdout(), "a\nb\nc\n");
}

TEST_F(Out, ChannelsFailingOnTheReportAreNotReportedAgain) {
    // Two failing logs: each failed write of the message is reported once,
    // to the error console; the other log's failure on that report is not
    // reported again, and the report keeps its own detail line.
    moFile* a = Log("a.log");
    moFile* b = Log("b.log");
    OutAdd(b);
    OutAdd(a);  // a, b, stdout
    failHandles[0] = a->handle;
    failHandles[1] = b->handle;
    OutPrint("m\n");
    EXPECT_EQ(Stdout(), "m\n");
    EXPECT_EQ(Stderr(), WriteReport(*a, ENOSPC, 2) + WriteReport(*b, ENOSPC, 2));
    // a: the message once; then it is left out (its disk is full), so b's
    // report does not go to it. b: the message and a's three report lines.
    EXPECT_EQ(writesTo[a->handle], 1);
    EXPECT_EQ(writesTo[b->handle], 4);
    EXPECT_STREQ(ErrDetail, "");
}

TEST_F(Out, BothConsolesFailingStillEnds) {
    moFile* log = Log("run.log");
    OutAdd(log);
    moStderr.physPos = 0;
    failHandles[0] = 1;
    failHandles[1] = 2;
    failErr = EIO;
    OutError("x\n");
    failErr = ENOSPC;
    // Standard error's report reaches the log; standard output fails on it
    // and is not reported again.
    EXPECT_EQ(Content("run.log"), WriteReport(moStderr, EIO, 2) + "x\n");
    EXPECT_EQ(writesTo[2], 1);
    EXPECT_EQ(writesTo[1], 3);
}

TEST_F(Out, FailingErrorConsoleIsReportedElsewhere) {
    moFile* log = Log("run.log");
    OutAdd(log);
    moStderr.physPos = 0;
    failHandles[0] = 2;
    failErr = EIO;
    EXPECT_EQ(OutError("x\n"), 0);
    failErr = ENOSPC;
    std::string report = WriteReport(moStderr, EIO, 2);
    // Standard error failed, so the console's copy of its report goes to
    // standard output.
    EXPECT_EQ(Stdout(), report);
    EXPECT_EQ(Content("run.log"), report + "x\n");
    EXPECT_EQ(writesTo[2], 1);
}

}  // namespace
