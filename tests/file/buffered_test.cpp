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
#include "support/sys_guard.h"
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
    return dos::sys_default.write(handle, buf, count);
}

// A write that fails for every handle but the console's.
int FailingWrite(int handle, const void* buf, unsigned count) {
    if (handle <= 2) return dos::sys_default.write(handle, buf, count);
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
        dos::sys.write = RecordingWrite;
    }

    TempDir dir;
    SysGuard guard;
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
    dos::sys.read = [](int, void*, unsigned) -> int {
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

TEST_F(Buffered, WriteCharWritesAFullBufferLazily) {
    moFile* f = OpenWith("", 4);
    RecordWrites(*f);
    for (char c : std::string("abcd")) {
        EXPECT_EQ(f->WriteChar(c), 1);
        EXPECT_TRUE(Consistent(*f));
    }
    EXPECT_EQ(f->fill, 4);
    EXPECT_TRUE(gWrites.empty());
    EXPECT_EQ(f->WriteChar(0x165), 1);  // only the low byte counts
    EXPECT_EQ(gWrites, std::vector<unsigned>{4});
    EXPECT_EQ(f->fill, 1);
    EXPECT_EQ(f->physPos, 4);
    EXPECT_TRUE(Consistent(*f));
    EXPECT_EQ(f->Close(), 0);
    EXPECT_EQ(dir.Read("f"), "abcde");
    delete f;
}

TEST_F(Buffered, WriteBufMakesTheSystemWritesOfWholeBuffers) {
    moFile* f = OpenWith("", 8);
    RecordWrites(*f);
    std::string all;
    for (unsigned n : {3u, 5u, 3u, 30u}) {
        std::string part;
        for (unsigned i = 0; i < n; ++i) part += static_cast<char>('A' + (all.size() + i) % 26);
        EXPECT_EQ(f->WriteBuf(part.data(), static_cast<uint16_t>(n)), static_cast<int>(n));
        EXPECT_TRUE(Consistent(*f));
        all += part;
    }
    EXPECT_EQ(gWrites, (std::vector<unsigned>{8, 8, 24}));
    EXPECT_EQ(f->fill, 1);
    EXPECT_EQ(f->physPos, 40);
    EXPECT_EQ(f->Close(), 0);
    EXPECT_EQ(dir.Read("f"), all);
    delete f;
}

TEST_F(Buffered, WriteBufStepByStep) {
    moFile* f = OpenWith("", 8);
    RecordWrites(*f);
    char data[40];
    std::memset(data, 'q', sizeof data);
    EXPECT_EQ(f->WriteBuf(data, 3), 3);
    EXPECT_TRUE(gWrites.empty());
    EXPECT_EQ(f->fill, 3);
    EXPECT_EQ(f->WriteBuf(data, 5), 5);  // fills the buffer: written at once
    EXPECT_EQ(gWrites, std::vector<unsigned>{8});
    EXPECT_EQ(f->fill, 0);
    EXPECT_EQ(f->WriteBuf(data, 0), 0);  // nothing pending, nothing written
    EXPECT_EQ(gWrites.size(), 1u);
    delete f;
}

TEST_F(Buffered, WriteBufOfNothingWritesAFullBuffer) {
    moFile* f = OpenWith("", 4);
    RecordWrites(*f);
    for (char c : std::string("wxyz")) f->WriteChar(c);
    EXPECT_TRUE(gWrites.empty());
    EXPECT_EQ(f->WriteBuf("", 0), 0);
    EXPECT_EQ(gWrites, std::vector<unsigned>{4});
    EXPECT_EQ(f->fill, 0);
    EXPECT_TRUE(Consistent(*f));
    delete f;
}

TEST_F(Buffered, WriteBufOntoAFullBuffer) {
    moFile* f = OpenWith("", 4);
    RecordWrites(*f);
    for (char c : std::string("abcd")) f->WriteChar(c);
    EXPECT_EQ(f->WriteBuf("efghij", 6), 6);
    EXPECT_EQ(gWrites, (std::vector<unsigned>{4, 4}));
    EXPECT_EQ(f->fill, 2);
    EXPECT_TRUE(Consistent(*f));
    EXPECT_EQ(f->Close(), 0);
    EXPECT_EQ(dir.Read("f"), "abcdefghij");
    delete f;
}

TEST_F(Buffered, WriteBufWithBufSizeOneWritesStraightThrough) {
    moFile* f = OpenWith("", 1);
    RecordWrites(*f);
    EXPECT_EQ(f->WriteChar('<'), 1);  // pending, written first
    EXPECT_EQ(f->WriteBuf("hello", 5), 5);
    EXPECT_EQ(gWrites, (std::vector<unsigned>{1, 5}));
    EXPECT_EQ(f->fill, 0);
    EXPECT_TRUE(Consistent(*f));
    EXPECT_EQ(f->Close(), 0);
    EXPECT_EQ(dir.Read("f"), "<hello");
    delete f;
}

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
    dos::sys.write = FailingWrite;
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
        dos::sys.write = FailingWrite;
        ConsoleCapture console;
        EXPECT_EQ(f->ReadChar(), -1);
        EXPECT_EQ(f->fill, 0);
        EXPECT_EQ(f->bufPos, f->bufEnd);
        EXPECT_TRUE(Consistent(*f));
        EXPECT_NE(ConsoleCapture::err.find("Write-F can't write"), std::string::npos);
    }
    dos::sys.write = dos::sys_default.write;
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
                    if (pos < model.size())
                        model[pos] = c;
                    else
                        model += c;
                    ++pos;
                    break;
                }
                case 2: {
                    std::string data(gen() % 12, 'a');
                    for (char& c : data) c = static_cast<char>('A' + gen() % 26);
                    ASSERT_EQ(f->WriteBuf(data.data(), static_cast<uint16_t>(data.size())),
                              static_cast<int>(data.size()));
                    for (char c : data) {
                        if (pos < model.size())
                            model[pos] = c;
                        else
                            model += c;
                        ++pos;
                    }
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

TEST_F(Buffered, CopyToMovesPiecesOfTheTargetsBufferSize) {
    moFile* src = OpenWith("0123456789", 512, "src");
    moFile* dst = OpenWith("", 4, "dst");
    RecordWrites(*dst);
    EXPECT_EQ(src->CopyTo(10, dst), 1);
    EXPECT_EQ(gWrites, (std::vector<unsigned>{4, 4, 2}));
    EXPECT_EQ(src->userPos, 10);
    EXPECT_EQ(dst->userPos, 10);
    EXPECT_TRUE(Consistent(*src));
    EXPECT_TRUE(Consistent(*dst));
    EXPECT_EQ(dst->Close(), 0);
    EXPECT_EQ(dir.Read("dst"), "0123456789");
    delete src;
    delete dst;
}

TEST_F(Buffered, CopyToStartsAtBothLogicalPositions) {
    moFile* src = OpenWith("0123456789", 4, "src");
    moFile* dst = OpenWith("abcdefgh", 4, "dst");
    EXPECT_EQ(src->ReadChar(), '0');    // read-ahead "123"
    EXPECT_EQ(dst->ReadChar(), 'a');    // read-ahead "bcd"
    EXPECT_EQ(dst->WriteChar('!'), 1);  // pending at 1
    EXPECT_EQ(src->CopyTo(5, dst), 1);
    EXPECT_TRUE(Consistent(*src));
    EXPECT_TRUE(Consistent(*dst));
    EXPECT_EQ(src->ReadChar(), '6');
    EXPECT_EQ(dst->ReadChar(), 'h');
    EXPECT_EQ(dst->Close(), 0);
    EXPECT_EQ(dir.Read("dst"), "a!12345h");
    delete src;
    delete dst;
}

TEST_F(Buffered, CopyToWritesTheSourcesPendingOutputFirst) {
    moFile* src = OpenWith("0123456789", 8, "src");
    moFile* dst = OpenWith("", 8, "dst");
    EXPECT_EQ(src->WriteBuf("AB", 2), 2);
    EXPECT_EQ(src->CopyTo(3, dst), 1);
    EXPECT_EQ(src->Close(), 0);
    EXPECT_EQ(dst->Close(), 0);
    EXPECT_EQ(dir.Read("src"), "AB23456789");
    EXPECT_EQ(dir.Read("dst"), "234");
    delete src;
    delete dst;
}

TEST_F(Buffered, CopyToCounts) {
    struct Row {
        int32_t count;
        std::string copied;
    };
    const Row rows[] = {{100, "wxyz"}, {0, ""}, {-5, ""}, {2, "wx"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        moFile* src = OpenWith("wxyz", 512, "src");
        moFile* dst = OpenWith("", 4, "dst");
        EXPECT_EQ(dst->WriteChar('>'), 1);
        EXPECT_EQ(src->CopyTo(row.count, dst), 1);
        EXPECT_EQ(dst->fill, 0);  // the target's buffer is flushed in any case
        EXPECT_EQ(dst->Close(), 0);
        EXPECT_EQ(dir.Read("dst"), ">" + row.copied);
        delete src;
        delete dst;
    }
}

TEST_F(Buffered, CopyToFailsWhenTheTargetTakesLess) {
    moFile* src = OpenWith("0123456789", 512, "src");
    moFile* dst = OpenWith("", 4, "dst");
    gWriteHandle = dst->handle;
    {
        dos::sys.write = [](int h, const void* b, unsigned c) -> int {
            if (h == gWriteHandle && c > 1) c -= 1;  // a full device
            return dos::sys_default.write(h, b, c);
        };
        ConsoleCapture console;
        EXPECT_EQ(src->CopyTo(10, dst), 0);
        EXPECT_NE(ConsoleCapture::err.find("Write-F can't write"), std::string::npos);
    }
    dos::sys.write = dos::sys_default.write;
    EXPECT_EQ(dst->Close(), 0);
    EXPECT_EQ(dir.Read("dst"), "012");  // the first piece came up one short
    delete src;
    delete dst;
}

TEST_F(Buffered, CopyToFailsWhenTheSourceCannotBeRead) {
    // The source's read-ahead goes into the target's buffer before the
    // system read fails.
    moFile* src = OpenWith("0123456789", 4, "src");
    moFile* dst = OpenWith("abcdefgh", 4, "dst");
    EXPECT_EQ(src->ReadChar(), '0');  // read-ahead "123..."
    EXPECT_EQ(dst->ReadChar(), 'a');  // read-ahead "bcd"
    ConsoleCapture console;
    dos::sys.read = [](int, void*, unsigned) -> int {
        dos::set_error(EIO);
        return -1;
    };
    EXPECT_EQ(src->CopyTo(10, dst), 0);
    dos::sys.read = dos::sys_default.read;
    EXPECT_NE(ConsoleCapture::err.find("Read-F can't read"), std::string::npos);
    // The target still reads its own bytes, not the ones of the transfer.
    EXPECT_TRUE(Consistent(*dst));
    EXPECT_EQ(dst->ReadChar(), 'b');
    delete src;
    delete dst;
}

}  // namespace
