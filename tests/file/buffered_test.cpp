// Buffered character, string and line I/O of moFile: the line-end rules over
// every buffer size, the lazy and the direct writes as the system sees them,
// the copy between objects, and the positions around switches between
// reading and writing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "file/moFile.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"

namespace {

constexpr unsigned kRdWr = dos::kOpenRdWr | dos::kOpenBinary;

// The invariants between the buffer pointers, the pending output and the two
// positions that every operation keeps.
::testing::AssertionResult Consistent(const moFile& f) {
    if (f.bufPos < f.buffer || f.bufEnd < f.bufPos || f.bufEnd > f.buffer + f.bufSize)
        return ::testing::AssertionFailure() << "read-ahead pointers outside the buffer";
    if (f.fill > f.bufSize)
        return ::testing::AssertionFailure() << "fill " << f.fill << " > bufSize";
    long ahead = static_cast<long>(f.bufEnd - f.bufPos);
    if (f.fill > 0 && ahead > 0)
        return ::testing::AssertionFailure()
               << "read-ahead " << ahead << " and pending output " << f.fill;
    if (f.physPos - f.userPos != ahead)
        return ::testing::AssertionFailure() << "physPos " << f.physPos << " - userPos "
                                             << f.userPos << " != read-ahead " << ahead;
    return ::testing::AssertionSuccess();
}

// The system writes made to one handle, as counts.
std::vector<unsigned> gWrites;
int gWriteHandle = -1;

int RecordingWrite(int handle, const void* buf, unsigned count) {
    if (handle == gWriteHandle && count > 0) gWrites.push_back(count);
    return dos::services_default.write(handle, buf, count);
}

// A write that fails for every handle but the console's.
int FailingWrite(int handle, const void* buf, unsigned count) {
    if (handle <= 2) return dos::services_default.write(handle, buf, count);
    dos::set_error(ENOSPC);
    return -1;
}

class Buffered : public ::testing::Test {
  protected:
    void SetUp() override { SetFileErrExit(0); }

    // A new object on a file holding `bytes`, opened for reading and writing.
    moFile* OpenWith(const std::string& bytes, int bufSize, const std::string& name = "f") {
        std::string path = dir.Write(name, bytes);
        moFile* f = new moFile(path.c_str(), bufSize);
        EXPECT_EQ(f->Open(kRdWr, dos::kShareDenyNo, dos::kPermRW), 1);
        return f;
    }

    void RecordWrites(const moFile& f) {
        gWrites.clear();
        gWriteHandle = f.handle;
        dos::services.write = RecordingWrite;
    }

    TempDir dir;
    ServiceGuard guard;
};

// ---- ReadLine over the sample contents ------------------------------------

struct LineStep {
    uint16_t result;
    const char* line;
    int32_t userPos;
};

struct LineCase {
    const char* name;
    std::string bytes;
    uint16_t len;
    std::vector<LineStep> steps;
};

std::string B(const char* s, size_t n) {
    return std::string(s, n);
}

const std::vector<LineCase>& LineCases() {
    static const std::vector<LineCase> cases = {
        {"CrLf", "abc\r\nde\n", 64, {{4, "abc", 5}, {3, "de", 8}, {0, "", 8}}},
        {"LoneCr", "abc\rde\n", 64, {{4, "abc", 4}, {3, "de", 7}, {0, "", 7}}},
        {"Nul", B("abc\0de\n", 7), 64, {{4, "abc", 4}, {3, "de", 7}, {0, "", 7}}},
        {"LoneLf", "abc\nde\n", 64, {{4, "abc", 4}, {3, "de", 7}, {0, "", 7}}},
        {"LfCrIsTwoEnds", "ab\n\rcd\n", 64, {{3, "ab", 3}, {1, "", 4}, {3, "cd", 7}, {0, "", 7}}},
        {"CrCrLf", "ab\r\r\ncd", 64, {{3, "ab", 3}, {1, "", 5}, {3, "cd", 7}, {0, "", 7}}},
        {"CrLfAcrossRefill", "abc\r\nxy\n", 64, {{4, "abc", 5}, {3, "xy", 8}, {0, "", 8}}},
        {"CrAtRefillEnd", "abc\rxy\n", 64, {{4, "abc", 4}, {3, "xy", 7}, {0, "", 7}}},
        {"NoTerminator", "abc", 64, {{4, "abc", 3}, {0, "", 3}}},
        {"CrAtEnd", "abc\r", 64, {{4, "abc", 4}, {0, "", 4}}},
        {"EmptyLastLineByCr", "abc\n\r", 64, {{4, "abc", 4}, {1, "", 5}, {0, "", 5}}},
        {"CutLine", "abcdef\n", 4, {{4, "abc", 4}, {3, "ef", 7}, {0, "", 7}}},
        {"ExactlyLen", "abcd\n", 4, {{4, "abc", 4}, {1, "", 5}, {0, "", 5}}},
        {"EmptyFile", "", 64, {{0, "", 0}, {0, "", 0}}},
    };
    return cases;
}

class ReadLineTable : public Buffered,
                      public ::testing::WithParamInterface<std::tuple<size_t, int>> {};

TEST_P(ReadLineTable, ResultsLinesAndPositions) {
    const LineCase& c = LineCases()[std::get<0>(GetParam())];
    int bufSize = std::get<1>(GetParam());
    moFile* f = OpenWith(c.bytes, bufSize);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        char buf[80];
        std::memset(buf, 'z', sizeof buf);
        EXPECT_EQ(f->ReadLine(buf, c.len), c.steps[i].result);
        EXPECT_STREQ(buf, c.steps[i].line);
        EXPECT_EQ(f->userPos, c.steps[i].userPos);
        EXPECT_TRUE(Consistent(*f));
    }
    delete f;
}

INSTANTIATE_TEST_SUITE_P(Samples, ReadLineTable,
                         ::testing::Combine(::testing::Range<size_t>(0, LineCases().size()),
                                            ::testing::Values(1, 4, 512)),
                         [](const auto& info) {
                             return std::string(LineCases()[std::get<0>(info.param)].name) +
                                    "_buf" + std::to_string(std::get<1>(info.param));
                         });

TEST_F(Buffered, ReadLineWithLenZeroTouchesNothing) {
    moFile* f = OpenWith("abc\n", 4);
    char buf[4] = {'x', 'y', 'z', 'w'};
    EXPECT_EQ(f->ReadLine(buf, 0), 0);
    EXPECT_EQ(std::string(buf, 4), "xyzw");
    EXPECT_EQ(f->userPos, 0);
    EXPECT_EQ(f->physPos, 0);  // nothing read
    delete f;
}

TEST_F(Buffered, ReadLineCutAtTheLastByteOfARefill) {
    // bufSize 4: the fourth character is the last byte of the first refill.
    moFile* f = OpenWith("abcd\nef\n", 4);
    char buf[8];
    EXPECT_EQ(f->ReadLine(buf, 4), 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(f->userPos, 4);
    EXPECT_EQ(f->physPos, 4);  // the LF has not been read yet
    EXPECT_EQ(f->ReadLine(buf, 4), 1);
    EXPECT_EQ(f->ReadLine(buf, 4), 3);
    EXPECT_STREQ(buf, "ef");
    delete f;
}

// ---- The reference splitters ---------------------------------------------

struct Result {
    int value;
    std::string text;
    int32_t pos;
    bool operator==(const Result& o) const {
        return value == o.value && text == o.text && pos == o.pos;
    }
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
    os << "{" << r.value << ", \"";
    for (unsigned char c : r.text) {
        if (c >= 32 && c < 127)
            os << c;
        else
            os << "\\x" << std::hex << int(c) << std::dec;
    }
    return os << "\", pos " << r.pos << "}";
}

// Lines by the rules, over the whole contents at once: LF, CR, CR LF and NUL
// each end a line; an array of len holds len - 1 characters and a cut line
// gives len; the last line needs no terminator; only the end gives 0.
std::vector<Result> ReferenceLines(const std::string& s, uint16_t len) {
    std::vector<Result> out;
    size_t pos = 0;
    for (;;) {
        std::string line;
        int value = -1;
        while (value < 0) {
            if (line.size() == len) {
                line.pop_back();
                value = len;
            } else if (pos == s.size()) {
                value = line.empty() ? 0 : static_cast<int>(line.size()) + 1;
            } else {
                char b = s[pos++];
                if (b == '\n' || b == '\0') {
                    value = static_cast<int>(line.size()) + 1;
                } else if (b == '\r') {
                    if (pos < s.size() && s[pos] == '\n') ++pos;
                    value = static_cast<int>(line.size()) + 1;
                } else {
                    line += b;
                }
            }
        }
        out.push_back({value, line, static_cast<int32_t>(pos)});
        if (value == 0) return out;
    }
}

// NUL-terminated strings by the rules: a string ends after its NUL; len bytes
// without one give the len-th byte as the result and keep len - 1; the end of
// the contents gives -1 with what was gathered.
std::vector<Result> ReferenceStrings(const std::string& s, uint16_t len) {
    std::vector<Result> out;
    size_t pos = 0;
    for (;;) {
        std::string str;
        int value = 1000;
        while (value == 1000) {
            if (pos == s.size()) {
                value = -1;
            } else {
                unsigned char b = static_cast<unsigned char>(s[pos++]);
                if (b == 0) {
                    value = 0;
                } else if (str.size() + 1 == len) {
                    value = b;
                } else {
                    str += static_cast<char>(b);
                }
            }
        }
        out.push_back({value, str, static_cast<int32_t>(pos)});
        if (value == -1) return out;
    }
}

std::vector<std::string> RandomContents() {
    std::mt19937 gen(20240611);
    const char alphabet[] = {'\r', '\n', '\0', '\r', '\n', '\0', 'a', 'b', 'c', '\xff'};
    std::vector<std::string> all = {"", "\r", "\n", std::string(1, '\0'), "\r\n", "\n\r"};
    for (int i = 0; i < 40; ++i) {
        std::string s(gen() % 41, ' ');
        for (char& c : s) c = alphabet[gen() % sizeof alphabet];
        all.push_back(s);
    }
    return all;
}

// Reads every random content through `read` (one call: its result) for every
// bufSize from 1 to 17 and every len from 1 to 9, and compares the sequence of
// results, texts and logical positions with `reference`; `end` is the result
// that ends the sequence. The position invariants are checked after every call.
template <typename ReadOne, typename Reference>
void ExpectAgreesWithTheRules(const TempDir& dir, ReadOne read, Reference reference, int end) {
    std::vector<std::string> contents = RandomContents();
    for (size_t k = 0; k < contents.size(); ++k) {
        std::string path = dir.Write("p", contents[k]);
        for (int bufSize = 1; bufSize <= 17; ++bufSize) {
            for (uint16_t len = 1; len <= 9; ++len) {
                SCOPED_TRACE("contents " + std::to_string(k) + ", bufSize " +
                             std::to_string(bufSize) + ", len " + std::to_string(len));
                std::vector<Result> want = reference(contents[k], len);
                std::vector<Result> got;
                moFile f(path.c_str(), bufSize);
                ASSERT_EQ(f.Open(kRdWr, dos::kShareDenyNo, dos::kPermRW), 1);
                for (;;) {
                    char buf[16];
                    int r = read(f, buf, len);
                    ASSERT_TRUE(Consistent(f));
                    got.push_back({r, std::string(buf), f.userPos});
                    if (r == end || got.size() > contents[k].size() + 2) break;
                }
                ASSERT_EQ(got, want);
            }
        }
    }
}

TEST_F(Buffered, ReadLineAgreesWithTheRulesForEveryBufferAndArraySize) {
    ExpectAgreesWithTheRules(
        dir, [](moFile& f, char* buf, uint16_t len) -> int { return f.ReadLine(buf, len); },
        ReferenceLines, 0);
}

TEST_F(Buffered, ReadStrAgreesWithTheRulesForEveryBufferAndArraySize) {
    ExpectAgreesWithTheRules(
        dir, [](moFile& f, char* buf, uint16_t len) -> int { return f.ReadStr(buf, len); },
        ReferenceStrings, -1);
}

// ---- ReadStr and ReadChar --------------------------------------------------

TEST_F(Buffered, ReadStrSamples) {
    struct Row {
        std::string bytes;
        uint16_t len;
        std::vector<std::pair<int, std::string>> steps;
    };
    const Row rows[] = {
        {B("ab\0cd\0", 6), 16, {{0, "ab"}, {0, "cd"}, {-1, ""}}},
        {B("abcdef\0x", 8), 4, {{'d', "abc"}, {0, "ef"}, {-1, "x"}}},
        {"a\xff", 2, {{255, "a"}, {-1, ""}}},
    };
    for (const Row& row : rows) {
        for (int bufSize : {1, 4, 512}) {
            moFile* f = OpenWith(row.bytes, bufSize);
            for (const auto& step : row.steps) {
                char buf[20];
                EXPECT_EQ(f->ReadStr(buf, row.len), step.first);
                EXPECT_EQ(std::string(buf), step.second);
                EXPECT_TRUE(Consistent(*f));
            }
            delete f;
        }
    }
}

TEST_F(Buffered, ReadStrWithLenZeroStoresOneNul) {
    moFile* f = OpenWith("abc", 4);
    char buf[2] = {'x', 'y'};
    EXPECT_EQ(f->ReadStr(buf, 0), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'y');
    EXPECT_EQ(f->userPos, 0);
    EXPECT_EQ(f->ReadChar(), 'a');
    delete f;
}

TEST_F(Buffered, ReadCharGivesEveryByteValueAndMinusOneAtTheEnd) {
    moFile* f = OpenWith(B("\xff\0\x80z", 4), 3);
    EXPECT_EQ(f->ReadChar(), 255);
    EXPECT_EQ(f->ReadChar(), 0);
    EXPECT_EQ(f->ReadChar(), 128);
    EXPECT_EQ(f->userPos, 3);
    EXPECT_TRUE(Consistent(*f));
    EXPECT_EQ(f->ReadChar(), 'z');
    EXPECT_EQ(f->ReadChar(), -1);
    EXPECT_EQ(f->ReadChar(), -1);
    EXPECT_EQ(f->userPos, 4);
    EXPECT_TRUE(Consistent(*f));
    delete f;
}

TEST_F(Buffered, RefillReadsOneBufferAndKeepsTheLogicalPosition) {
    moFile* f = OpenWith("abcdefghij", 4);
    EXPECT_EQ(f->Refill(), 4);
    EXPECT_EQ(f->userPos, 0);
    EXPECT_EQ(f->physPos, 4);
    EXPECT_TRUE(Consistent(*f));
    // With read-ahead still there, nothing is read over it.
    EXPECT_EQ(f->ReadChar(), 'a');
    EXPECT_EQ(f->Refill(), 3);
    EXPECT_EQ(f->ReadChar(), 'b');
    EXPECT_TRUE(Consistent(*f));
    delete f;
}

TEST_F(Buffered, ReadOperationsOnAnObjectWithoutAFileFailAtOnce) {
    ConsoleCapture console;
    moFile f("nowhere", 8);
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(f.ReadChar(), -1);
    EXPECT_EQ(f.ReadStr(buf, 8), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(f.ReadLine(buf, 8), 0);
    EXPECT_TRUE(Consistent(f));
    EXPECT_EQ(ConsoleCapture::err, "");
}

TEST_F(Buffered, AFailedRefillEndsTheLineWithNothingAndEmptiesTheReadAhead) {
    moFile* f = OpenWith("abcdef\n", 4);
    char buf[16];
    ConsoleCapture console;
    EXPECT_EQ(f->ReadChar(), 'a');
    dos::services.read = [](int, void*, unsigned) -> int {
        dos::set_error(EIO);
        return -1;
    };
    // "bcd" come from the read-ahead, then the refill fails.
    EXPECT_EQ(f->ReadLine(buf, 16), 0);
    EXPECT_STREQ(buf, "bcd");
    EXPECT_EQ(f->bufPos, f->buffer);
    EXPECT_EQ(f->bufEnd, f->buffer);
    EXPECT_EQ(f->userPos, 4);
    EXPECT_TRUE(Consistent(*f));
    EXPECT_NE(ConsoleCapture::err.find("Read-F can't read"), std::string::npos);
    EXPECT_EQ(f->errNo, EIO);
    delete f;
}

// ---- WriteChar and WriteBuf -----------------------------------------------

// Letters from the alphabet's `from`-th on, `n` of them, round and round.
std::string Letters(size_t from, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('A' + (from + i) % 26);
    return text;
}

// One call of a run of writes and what the system has been asked to write
// after it: WriteChar(ch) where ch is not kNoChar, else WriteBuf(bytes).
constexpr int kNoChar = -1;

struct WriteStep {
    int ch;
    std::string bytes;
    std::vector<unsigned> writes;  // the system writes so far, as counts
    uint16_t fill;                 // the pending bytes after the call
};

WriteStep Char(int ch, std::vector<unsigned> writes, uint16_t fill) {
    return {ch, "", std::move(writes), fill};
}

WriteStep Buf(std::string bytes, std::vector<unsigned> writes, uint16_t fill) {
    return {kNoChar, std::move(bytes), std::move(writes), fill};
}

struct WriteCase {
    const char* name;
    int bufSize;
    std::vector<WriteStep> steps;
    std::string contents;  // the file after the close
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

// Pending output is written lazily: a full buffer goes out only when the
// next byte needs its room, a WriteBuf of a whole buffer or more goes out
// directly, and every system write is of whole buffers but the last.
const WriteCase kWriteCases[] = {
    {"WriteCharWritesAFullBufferLazily",
     4,
     {Char('a', {}, 1), Char('b', {}, 2), Char('c', {}, 3), Char('d', {}, 4),
      Char(0x165, {4}, 1)},  // only the low byte counts
     "abcde"},
    {"WriteBufMakesTheSystemWritesOfWholeBuffers",
     8,
     {Buf(Letters(0, 3), {}, 3), Buf(Letters(3, 5), {8}, 0), Buf(Letters(8, 3), {8}, 3),
      Buf(Letters(11, 30), {8, 8, 24}, 1)},
     Letters(0, 41)},
    {"WriteBufStepByStep",
     8,
     {Buf("qqq", {}, 3), Buf("qqqqq", {8}, 0),  // fills the buffer: written at once
      Buf("", {8}, 0)},                         // nothing pending, nothing written
     "qqqqqqqq"},
    {"WriteBufOfNothingWritesAFullBuffer",
     4,
     {Char('w', {}, 1), Char('x', {}, 2), Char('y', {}, 3), Char('z', {}, 4), Buf("", {4}, 0)},
     "wxyz"},
    {"WriteBufOntoAFullBuffer",
     4,
     {Char('a', {}, 1), Char('b', {}, 2), Char('c', {}, 3), Char('d', {}, 4),
      Buf("efghij", {4, 4}, 2)},
     "abcdefghij"},
    {"WriteBufWithBufSizeOneWritesStraightThrough",
     1,
     {Char('<', {}, 1),  // pending, written first
      Buf("hello", {1, 5}, 0)},
     "<hello"},
};

class Writes : public Buffered, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(Writes, GoToTheSystemInWholeBuffers) {
    const WriteCase& c = GetParam();
    moFile* f = OpenWith("", c.bufSize);
    RecordWrites(*f);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const WriteStep& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (step.ch != kNoChar) {
            EXPECT_EQ(f->WriteChar(step.ch), 1);
        } else {
            EXPECT_EQ(f->WriteBuf(step.bytes.data(), static_cast<uint16_t>(step.bytes.size())),
                      static_cast<int>(step.bytes.size()));
        }
        EXPECT_EQ(gWrites, step.writes);
        EXPECT_EQ(f->fill, step.fill);
        EXPECT_TRUE(Consistent(*f));
    }
    unsigned written = 0;
    for (unsigned n : gWrites) written += n;
    EXPECT_EQ(f->physPos, static_cast<int32_t>(written));
    EXPECT_EQ(f->Close(), 0);
    EXPECT_EQ(dir.Read("f"), c.contents);
    delete f;
}

INSTANTIATE_TEST_SUITE_P(Buffered, Writes, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Buffered, WriteBufWithATableLeavesTheCallersBytesAlone) {
    static uint16_t upper[256];
    for (int i = 0; i < 256; ++i)
        upper[i] = static_cast<uint16_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
    moFile* f = OpenWith("", 4);
    f->SetWriteTable(upper);
    char data[] = "abcdefghijklm";  // 13 bytes: 4 buffered, 8 direct, 1 pending
    EXPECT_EQ(f->WriteBuf(data, 13), 13);
    EXPECT_STREQ(data, "abcdefghijklm");
    EXPECT_TRUE(Consistent(*f));
    EXPECT_EQ(f->Close(), 0);
    EXPECT_EQ(dir.Read("f"), "ABCDEFGHIJKLM");
    delete f;
}

TEST_F(Buffered, WritesWithoutAFileFailOnlyWhenTheyReachTheFile) {
    ConsoleCapture console;
    moFile f("nowhere", 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.WriteChar('a'), 1);
    EXPECT_EQ(f.WriteChar('a'), -1);  // the flush reaches Write
    EXPECT_EQ(f.WriteBuf("ab", 2), 2);
    EXPECT_EQ(f.WriteBuf("abcdef", 6), -1);
    EXPECT_TRUE(Consistent(f));
    EXPECT_EQ(ConsoleCapture::err, "");
}

TEST_F(Buffered, AFailedFlushFailsTheWrite) {
    moFile* f = OpenWith("", 4);
    dos::services.write = FailingWrite;
    ConsoleCapture console;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f->WriteChar('a'), 1);
    EXPECT_EQ(f->WriteChar('b'), -1);
    EXPECT_EQ(f->fill, 0);  // the pending bytes are dropped after their report
    EXPECT_EQ(f->WriteBuf("abc", 3), 3);
    EXPECT_EQ(f->WriteBuf("d", 1), -1);  // the buffer is full: written at once
    EXPECT_EQ(f->WriteBuf("abcdefgh", 8), -1);
    EXPECT_TRUE(Consistent(*f));
    EXPECT_NE(ConsoleCapture::err.find("Write-F can't write"), std::string::npos);
    EXPECT_EQ(f->errNo, ENOSPC);
    delete f;
}

// ---- Switching between reading and writing --------------------------------

TEST_F(Buffered, BytesWrittenAfterReadingLandRightAfterTheLastByteRead) {
    struct Row {
        const char* name;
        int bufSize;
        void (*write)(moFile*);
    };
    const Row rows[] = {
        {"WriteChar", 4, [](moFile* f) { EXPECT_EQ(f->WriteChar('X'), 1); }},
        {"WriteBufPending", 4, [](moFile* f) { EXPECT_EQ(f->WriteBuf("X", 1), 1); }},
        {"WriteBufDirect", 1, [](moFile* f) { EXPECT_EQ(f->WriteBuf("X", 1), 1); }},
        {"WriteCharBig", 512, [](moFile* f) { EXPECT_EQ(f->WriteChar('X'), 1); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        moFile* f = OpenWith("abcdefgh", row.bufSize);
        EXPECT_EQ(f->ReadChar(), 'a');
        EXPECT_EQ(f->ReadChar(), 'b');
        row.write(f);
        EXPECT_TRUE(Consistent(*f));
        EXPECT_EQ(f->ReadChar(), 'd');
        EXPECT_TRUE(Consistent(*f));
        EXPECT_EQ(f->Close(), 0);
        EXPECT_EQ(dir.Read("f"), "abXdefgh");
        delete f;
    }
}

TEST_F(Buffered, ALineWrittenAfterReadingALine) {
    moFile* f = OpenWith("ab\ncd\nef", 512);
    char buf[8];
    EXPECT_EQ(f->ReadLine(buf, 8), 3);
    EXPECT_EQ(f->WriteBuf("ZZ", 2), 2);
    EXPECT_TRUE(Consistent(*f));
    EXPECT_EQ(f->ReadLine(buf, 8), 1);  // the LF after the two bytes written
    EXPECT_EQ(f->ReadLine(buf, 8), 3);
    EXPECT_STREQ(buf, "ef");
    EXPECT_EQ(f->Close(), 0);
    EXPECT_EQ(dir.Read("f"), "ab\nZZ\nef");
    delete f;
}

TEST_F(Buffered, PendingOutputIsWrittenBeforeAReadUsesTheBuffer) {
    struct Row {
        const char* name;
        void (*read)(moFile*);
    };
    const Row rows[] = {
        {"ReadChar", [](moFile* f) { EXPECT_EQ(f->ReadChar(), 'c'); }},
        {"ReadStr",
         [](moFile* f) {
             char buf[8];
             EXPECT_EQ(f->ReadStr(buf, 3), 'e');
             EXPECT_STREQ(buf, "cd");
         }},
        {"ReadLine",
         [](moFile* f) {
             char buf[8];
             EXPECT_EQ(f->ReadLine(buf, 8), 5);
             EXPECT_STREQ(buf, "cdef");
         }},
        {"Refill", [](moFile* f) { EXPECT_GT(f->Refill(), 0); }},
    };
    for (const Row& row : rows) {
        for (int bufSize : {1, 4, 512}) {
            SCOPED_TRACE(std::string(row.name) + ", bufSize " + std::to_string(bufSize));
            moFile* f = OpenWith("abcdef\ngh", bufSize);
            EXPECT_EQ(f->WriteChar('1'), 1);
            EXPECT_EQ(f->WriteBuf("2", 1), 1);
            EXPECT_EQ(f->userPos + f->fill, 2);
            row.read(f);
            EXPECT_TRUE(Consistent(*f));
            EXPECT_EQ(f->Close(), 0);
            EXPECT_EQ(dir.Read("f"), "12cdef\ngh");
            delete f;
        }
    }
}

TEST_F(Buffered, AFailedFlushBeforeARefillFailsTheRead) {
    moFile* f = OpenWith("abcdef", 4);
    EXPECT_EQ(f->WriteChar('1'), 1);
    {
        dos::services.write = FailingWrite;
        ConsoleCapture console;
        EXPECT_EQ(f->ReadChar(), -1);
        EXPECT_EQ(f->fill, 0);
        EXPECT_EQ(f->bufPos, f->bufEnd);
        EXPECT_TRUE(Consistent(*f));
        EXPECT_NE(ConsoleCapture::err.find("Write-F can't write"), std::string::npos);
    }
    dos::services.write = dos::services_default.write;
    // Nothing was read over: the next read starts at the file's first byte.
    EXPECT_EQ(f->ReadChar(), 'a');
    delete f;
}

// Mixed operations in random order keep the invariants and agree with a
// plain model of the file's bytes.
TEST_F(Buffered, RandomMixOfReadsAndWritesKeepsTheFileAndThePositions) {
    std::mt19937 gen(7);
    for (int round = 0; round < 60; ++round) {
        int bufSize = 1 + static_cast<int>(gen() % 9);
        std::string model = "0123456789abcdefghijklmnopqrstuvwxyz";
        moFile* f = OpenWith(model, bufSize);
        size_t pos = 0;
        // A byte written at pos: over the model's byte there, or appended.
        auto put = [&model, &pos](char c) {
            if (pos < model.size())
                model[pos] = c;
            else
                model += c;
            ++pos;
        };
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
            switch (gen() % 4) {
                case 0: {
                    int want = pos < model.size() ? static_cast<unsigned char>(model[pos]) : -1;
                    ASSERT_EQ(f->ReadChar(), want);
                    if (want >= 0) ++pos;
                    break;
                }
                case 1: {
                    char c = static_cast<char>('A' + gen() % 26);
                    ASSERT_EQ(f->WriteChar(c), 1);
                    put(c);
                    break;
                }
                case 2: {
                    std::string data(gen() % 12, 'a');
                    for (char& c : data) c = static_cast<char>('A' + gen() % 26);
                    ASSERT_EQ(f->WriteBuf(data.data(), static_cast<uint16_t>(data.size())),
                              static_cast<int>(data.size()));
                    for (char c : data) put(c);
                    break;
                }
                default: {
                    char buf[6];
                    int16_t r = f->ReadStr(buf, 3);
                    size_t left = model.size() - pos;
                    if (left == 0) {
                        ASSERT_EQ(r, -1);
                    } else if (left < 3) {
                        ASSERT_EQ(r, -1);
                        pos = model.size();
                    } else {
                        ASSERT_EQ(r, static_cast<unsigned char>(model[pos + 2]));
                        pos += 3;
                    }
                    break;
                }
            }
            ASSERT_TRUE(Consistent(*f));
            ASSERT_EQ(static_cast<size_t>(f->userPos) + f->fill, pos);
        }
        ASSERT_EQ(f->Close(), 0);
        ASSERT_EQ(dir.Read("f"), model);
        delete f;
    }
}

// ---- CopyTo ---------------------------------------------------------------

// A copy between two objects on files "src" and "dst": how the objects
// stand before it (`prepare`), what is copied, which system entry fails
// during it (`arm`, null: none), and what the objects and files hold after.
struct CopyCase {
    const char* name;
    std::string src;
    int srcBufSize;
    std::string dst;
    int dstBufSize;
    void (*prepare)(moFile* src, moFile* dst);
    void (*arm)();
    int32_t count;
    int16_t result;
    const char* report;              // what the failure reports, or null
    const char* writes;              // the system writes to the target ("4 4 2"), or null
    int32_t srcUserPos, dstUserPos;  // -1: not checked
    int srcNext, dstNext;            // the next ReadChar of each; kNoChar: not read
    std::string srcAfter, dstAfter;  // the files once both objects are closed
};

// The counts of the recorded system writes, as "4 4 2".
std::string WriteCounts() {
    std::string text;
    for (unsigned n : gWrites) text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

void AsOpened(moFile*, moFile*) {}

// Both objects read one byte, so both hold read-ahead.
void ReadAheadInBoth(moFile* src, moFile* dst) {
    EXPECT_EQ(src->ReadChar(), '0');  // read-ahead "123"
    EXPECT_EQ(dst->ReadChar(), 'a');  // read-ahead "bcd"
}

// Read-ahead in both, and a byte pending in the target at 1.
void ReadAheadInBothAndPendingInTheTarget(moFile* src, moFile* dst) {
    ReadAheadInBoth(src, dst);
    EXPECT_EQ(dst->WriteChar('!'), 1);
}

void PendingInTheSource(moFile* src, moFile*) {
    EXPECT_EQ(src->WriteBuf("AB", 2), 2);
}

void PendingInTheTarget(moFile*, moFile* dst) {
    EXPECT_EQ(dst->WriteChar('>'), 1);
}

// The target's writes give one byte less than asked: a full device.
void TargetTakesLess() {
    dos::services.write = [](int h, const void* b, unsigned c) -> int {
        if (h == gWriteHandle && c > 1) c -= 1;
        return dos::services_default.write(h, b, c);
    };
}

void ReadsFail() {
    dos::services.read = [](int, void*, unsigned) -> int {
        dos::set_error(EIO);
        return -1;
    };
}

const std::string kDigits = "0123456789";

const CopyCase kCopyCases[] = {
    {"MovesPiecesOfTheTargetsBufferSize", kDigits, 512, "", 4, AsOpened, nullptr, 10, 1, nullptr,
     "4 4 2", 10, 10, kNoChar, kNoChar, kDigits, kDigits},
    {"StartsAtBothLogicalPositions", kDigits, 4, "abcdefgh", 4,
     ReadAheadInBothAndPendingInTheTarget, nullptr, 5, 1, nullptr, nullptr, 6, 7, '6', 'h', kDigits,
     "a!12345h"},
    {"WritesTheSourcesPendingOutputFirst", kDigits, 8, "", 8, PendingInTheSource, nullptr, 3, 1,
     nullptr, nullptr, 5, 3, kNoChar, kNoChar, "AB23456789", "234"},
    // The count: more than the source holds, nothing, less than nothing, a
    // part. The target's pending byte is written in any case.
    {"CountPastTheEnd", "wxyz", 512, "", 4, PendingInTheTarget, nullptr, 100, 1, nullptr, nullptr,
     4, 5, kNoChar, kNoChar, "wxyz", ">wxyz"},
    {"CountZero", "wxyz", 512, "", 4, PendingInTheTarget, nullptr, 0, 1, nullptr, nullptr, 0, 1,
     kNoChar, kNoChar, "wxyz", ">"},
    {"CountNegative", "wxyz", 512, "", 4, PendingInTheTarget, nullptr, -5, 1, nullptr, nullptr, 0,
     1, kNoChar, kNoChar, "wxyz", ">"},
    {"CountPart", "wxyz", 512, "", 4, PendingInTheTarget, nullptr, 2, 1, nullptr, nullptr, 2, 3,
     kNoChar, kNoChar, "wxyz", ">wx"},
    // The first piece comes up one short.
    {"FailsWhenTheTargetTakesLess", kDigits, 512, "", 4, AsOpened, TargetTakesLess, 10, 0,
     "Write-F can't write", nullptr, -1, -1, kNoChar, kNoChar, kDigits, "012"},
    // The source's read-ahead goes into the target's buffer before the
    // system read fails; the target still reads its own bytes, not the ones
    // of the transfer.
    {"FailsWhenTheSourceCannotBeRead", kDigits, 4, "abcdefgh", 4, ReadAheadInBoth, ReadsFail, 10, 0,
     "Read-F can't read", nullptr, -1, -1, kNoChar, 'b', kDigits, "abcdefgh"},
};

class Copy : public Buffered, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(Copy, LeavesBothObjectsAndFilesRight) {
    const CopyCase& c = GetParam();
    moFile* src = OpenWith(c.src, c.srcBufSize, "src");
    moFile* dst = OpenWith(c.dst, c.dstBufSize, "dst");
    c.prepare(src, dst);
    RecordWrites(*dst);
    if (c.arm != nullptr) c.arm();
    {
        ConsoleCapture console;
        EXPECT_EQ(src->CopyTo(c.count, dst), c.result);
        if (c.report == nullptr) {
            EXPECT_EQ(ConsoleCapture::err, "");
        } else {
            EXPECT_NE(ConsoleCapture::err.find(c.report), std::string::npos) << ConsoleCapture::err;
        }
    }
    dos::services = guard.saved;
    if (c.writes != nullptr) {
        EXPECT_EQ(WriteCounts(), c.writes);
    }
    EXPECT_EQ(dst->fill, 0);  // the target's buffer is flushed in any case
    if (c.srcUserPos >= 0) {
        EXPECT_EQ(src->userPos, c.srcUserPos);
    }
    if (c.dstUserPos >= 0) {
        EXPECT_EQ(dst->userPos, c.dstUserPos);
    }
    EXPECT_TRUE(Consistent(*src));
    EXPECT_TRUE(Consistent(*dst));
    if (c.srcNext != kNoChar) {
        EXPECT_EQ(src->ReadChar(), c.srcNext);
    }
    if (c.dstNext != kNoChar) {
        EXPECT_EQ(dst->ReadChar(), c.dstNext);
    }
    EXPECT_EQ(src->Close(), 0);
    EXPECT_EQ(dst->Close(), 0);
    EXPECT_EQ(dir.Read("src"), c.srcAfter);
    EXPECT_EQ(dir.Read("dst"), c.dstAfter);
    delete src;
    delete dst;
}

INSTANTIATE_TEST_SUITE_P(CopyTo, Copy, ::testing::ValuesIn(kCopyCases),
                         [](const ::testing::TestParamInfo<CopyCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
