/*
 * Checks the conversions a file object makes between the caller's bytes and the file's: a table
 * for each direction, an AND mask on reading, and code page 437 in memory against UTF-16LE on
 * disk. Tests typically open an object on a small file, move bytes through it and compare the
 * results, its positions and the bytes on disk. Short transfers, failures and allocation counts
 * come from replacing entries of dos::services. The replacements cannot capture anything, so what
 * they need sits in statics that must be set anew by each test, after the object is open and its
 * handle known.
 */
#include <gtest/gtest.h>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define TORNAVEL_HAVE_ICONV 1
#endif

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/memfail.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"

namespace {

constexpr unsigned kRdWr = dos::kOpenRdWr | dos::kOpenBinary;

// Takes ints so that values above 0x7F need no cast, and keeps zero bytes, which a string literal
// passed as a char pointer would end at.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

// The UTF-16LE form of a sequence of code points.
std::string Utf16(std::initializer_list<unsigned> units) {
    std::string s;
    for (unsigned u : units) {
        // The low byte comes first: 0x2502 gives the bytes 02 25. One value makes one unit, so it
        // must fit in 16 bits; no surrogate pairs are formed.
        s.push_back(static_cast<char>(u & 0xFF));
        s.push_back(static_cast<char>(u >> 8));
    }
    return s;
}

// Records every system write to one handle and can cut one of them short.
struct WriteRecorder {
    static int target;
    static std::vector<unsigned> sizes;
    static int shortCall;        // 1-based number of the write to cut short; 0 = none
    static unsigned shortCount;  // bytes that the short write moves
    static decltype(dos::services.write) real;

    static int Write(int h, const void* buf, unsigned count) {
        // Writes to other handles pass through uncounted, so an error report printed during the
        // test does not upset the recorded sizes.
        if (h != target) return real(h, buf, count);
        // Records the count asked for, before any cut. The size of the list after this step is the
        // 1-based number of the write, which is what shortCall is compared with.
        sizes.push_back(count);
        if (static_cast<int>(sizes.size()) == shortCall) {
            // A short write is not an error, so no old errno may make it look like one in the
            // report.
            errno = 0;
            return real(h, buf, shortCount);
        }
        return real(h, buf, count);
    }

    static void Install(int handle) {
        target = handle;
        sizes.clear();
        // Install clears the cut, so a test must set shortCall and shortCount after calling it.
        shortCall = 0;
        // Keeps whatever entry is in force now, so a replacement made earlier stays in the chain.
        real = dos::services.write;
        dos::services.write = Write;
    }
};
int WriteRecorder::target = -1;
std::vector<unsigned> WriteRecorder::sizes;
int WriteRecorder::shortCall = 0;
unsigned WriteRecorder::shortCount = 0;
decltype(dos::services.write) WriteRecorder::real = nullptr;

class TranslateTest : public ::testing::Test {
  protected:
    // Several tests make a read or write fail and then look at its result, so a reported error
    // must not end the program.
    void SetUp() override { SetFileErrExit(0); }

    // An object opened for reading and writing on a file holding `bytes`.
    std::unique_ptr<moFile> OpenWith(const std::string& bytes, int size = 512,
                                     unsigned oflag = kRdWr) {
        std::string path = dir.Write("data.bin", bytes);
        auto f = std::make_unique<moFile>(path.c_str(), size);
        EXPECT_EQ(f->Open(static_cast<uint16_t>(oflag), dos::kShareDenyNo, dos::kPermRW), 1);
        return f;
    }

    // Reads from disk and not through the object, so the tests close the object before calling it.
    std::string Content() const { return dir.Read("data.bin"); }

    TempDir dir;
};

// ---------------------------------------------------------------- code page

TEST(Cp437, TableMatchesIconv) {
#ifndef TORNAVEL_HAVE_ICONV
    GTEST_SKIP() << "no iconv(3) on this platform to check the table against";
#else
    // Naming the byte order keeps iconv from putting a byte order mark in front, which would spoil
    // the count of two bytes per character below.
    iconv_t cd = iconv_open("UTF-16LE", "CP437");
    // iconv_open signals failure with -1 cast to its handle type, not with a null pointer.
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "the C library's iconv has no CP437";
    // The table covers only the upper half of the code page: 128 entries, with byte 0x80 at index
    // 0.
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[4] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &ip, &inLeft, &op, &outLeft), static_cast<size_t>(-1))
            << "byte 0x" << std::hex << b;
        // iconv counts outLeft down as it writes, so a single unit takes it from 4 to 2.
        ASSERT_EQ(sizeof out - outLeft, 2u) << "byte 0x" << std::hex << b;
        // Joins the unit low byte first: byte 0x82 comes out as E9 00, which makes 0x00E9.
        unsigned unit = out[0] | (out[1] << 8);
        EXPECT_EQ(Cp437ToUni[b - 0x80], unit) << "byte 0x" << std::hex << b;
    }
    iconv_close(cd);
#endif
}

TEST(Cp437, InverseOfTheTable) {
    for (int k = 0; k < 128; ++k) EXPECT_EQ(UniToCp437(Cp437ToUni[k]), 0x80 + k) << k;
    // Every other value gives the inverted question mark.
    int mapped = 0;
    // Values below 0x80 are no exception: 'A' (0x41) must give 0xA8 here too, so whoever converts
    // text has to deal with plain ASCII before calling UniToCp437. The counter is wider than 16
    // bits because a uint16_t would wrap at 0xFFFF and the loop would not end.
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        uint8_t b = UniToCp437(static_cast<uint16_t>(u));
        // 0xA8 is both the fallback and the proper byte for 0x00BF, so it counts as a mapping only
        // for that value.
        if (b == 0xA8 && u != 0x00BF) continue;
        // Must stop the test when it fails, since a smaller byte would index before the start of
        // the table.
        ASSERT_GE(b, 0x80) << std::hex << u;
        EXPECT_EQ(Cp437ToUni[b - 0x80], u) << std::hex << u;
        ++mapped;
    }
    // Each counted value matched a table entry, so 128 of them mean that the entries are all
    // different and all reached.
    EXPECT_EQ(mapped, 128);
}

TEST(Cp437, Examples) {
    // The rows with 0xA8, apart from 0x00BF, are values the code page lacks. 0x0080 is among them:
    // a value that would fit in a byte is still looked up, not passed on as it is.
    struct Row {
        uint16_t unit;
        uint8_t byte;
    } rows[] = {{0x00E9, 0x82}, {0x2502, 0xB3}, {0x00A0, 0xFF}, {0x00BF, 0xA8},
                {0x20AC, 0xA8}, {0x0080, 0xA8}, {0x00C7, 0x80}, {0x00DF, 0xE1},
                {0x25A0, 0xFE}, {0x263A, 0xA8}, {0xFFFF, 0xA8}};
    for (const Row& r : rows) EXPECT_EQ(UniToCp437(r.unit), r.byte) << std::hex << r.unit;
}

// ---------------------------------------------------------------- setters

TEST_F(TranslateTest, SettersReturnThePreviousValue) {
    // No file is opened, as the setters work on a bare object. Each gives back the very pointer
    // set before, so the object refers to the caller's table. That is why the tests below declare
    // a table ahead of the object using it, to have it destroyed later.
    moFile f;
    uint16_t a[256] = {};
    uint16_t b[256] = {};
    EXPECT_EQ(f.SetReadTable(a), nullptr);
    EXPECT_EQ(f.SetReadTable(b), a);
    EXPECT_EQ(f.SetReadTable(nullptr), b);
    EXPECT_EQ(f.SetWriteTable(a), nullptr);
    EXPECT_EQ(f.SetWriteTable(nullptr), a);
    EXPECT_EQ(f.SetAndMask(0x7F), 0);
    EXPECT_EQ(f.SetAndMask(0), 0x7F);
    EXPECT_EQ(f.SetUnicode(1), 0);
    EXPECT_EQ(f.SetUnicode(0), 1);
    EXPECT_EQ(f.readTable, nullptr);
    EXPECT_EQ(f.writeTable, nullptr);
    EXPECT_EQ(f.andMask, 0);
    EXPECT_EQ(f.unicode, 0);
}

// ---------------------------------------------------------------- reading

TEST_F(TranslateTest, AndMaskClearsBitsUntilSwitchedOff) {
    auto f = OpenWith(Bytes({0xC1, 0x42, 0xFF, 0x80}));
    EXPECT_EQ(f->SetAndMask(0x7F), 0);
    unsigned char buf[4] = {};
    ASSERT_EQ(f->Read(buf, 2), 2);
    EXPECT_EQ(buf[0], 0x41);
    EXPECT_EQ(buf[1], 0x42);
    // A mask of 0 means no masking. Taken literally it would turn the next two bytes into zeros
    // instead of leaving 0xFF and 0x80 alone.
    EXPECT_EQ(f->SetAndMask(0), 0x7F);
    ASSERT_EQ(f->Read(buf, 2), 2);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0x80);
}

// Entry b holds b + 1 in its low byte and junk in the high byte.
struct PlusOneTable {
    uint16_t t[256];
    PlusOneTable() {
        // Byte 0xFF wraps to 0x00. The 0xA5 in the high byte must not influence a result, since
        // only the low byte of an entry counts.
        for (int b = 0; b < 256; ++b) t[b] = static_cast<uint16_t>(0xA500 | ((b + 1) & 0xFF));
    }
};

TEST_F(TranslateTest, ReadTableTranslatesOnceAlsoThroughTheReadAhead) {
    PlusOneTable table;
    auto f = OpenWith(Bytes({1, 2, 3, 4, 5, 6}), 4);
    f->SetReadTable(table.t);
    unsigned char buf[4] = {};
    ASSERT_EQ(f->Read(buf, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), Bytes({2, 3, 4}));
    // The buffered reader fills the read-ahead through Read (translated
    // there); Read then hands those bytes out untouched.
    EXPECT_EQ(f->ReadChar(), 5);
    // ReadChar read the rest of the file, 4, 5 and 6, and stored it as 5, 6 and 7. Translating
    // again on the way out would give 7 and 8 here.
    ASSERT_EQ(f->Read(buf, 4), 2);
    EXPECT_EQ(buf[0], 6);
    EXPECT_EQ(buf[1], 7);
    EXPECT_EQ(f->Read(buf, 4), 0);
}

// The setters neither touch the read-ahead nor pending output: read-ahead
// keeps the conversion it was read with, pending output takes the one in
// force when it is written out.
TEST_F(TranslateTest, SettingsApplyWhenBytesPassThroughTheSystem) {
    PlusOneTable table;
    auto f = OpenWith(Bytes({1, 2, 3}), 8);
    f->SetReadTable(table.t);
    EXPECT_EQ(f->ReadChar(), 2);
    f->SetReadTable(nullptr);
    unsigned char buf[4] = {};
    ASSERT_EQ(f->Read(buf, 4), 2);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[1], 4);

    // Eight bytes of buffer hold 'a' and 'b' until the Flush, so both go out through the table as
    // "bc", though 'a' was written before the table was set. 'c' waits until Close, when the table
    // is gone, and stays 'c'.
    auto g = std::make_unique<moFile>(dir.File("out.bin").c_str(), 8);
    ASSERT_EQ(g->Open(dos::kOpenCreate | kRdWr, dos::kShareDenyNo, dos::kPermRW), 1);
    EXPECT_EQ(g->WriteChar('a'), 1);
    g->SetWriteTable(table.t);
    EXPECT_EQ(g->WriteChar('b'), 1);
    EXPECT_EQ(g->Flush(), 2);
    g->SetWriteTable(nullptr);
    EXPECT_EQ(g->WriteChar('c'), 1);
    g->Close();
    EXPECT_EQ(dir.Read("out.bin"), "bcc");
}

// The results fix the order of the two steps. Masking first would leave byte 0x00 at 0 and the
// table would then give 0xFF, not 0x0F.
TEST_F(TranslateTest, ReadTableThenMask) {
    uint16_t table[256];
    for (int b = 0; b < 256; ++b) table[b] = static_cast<uint16_t>(0xFF00 | (255 - b));
    auto f = OpenWith(Bytes({0x00, 0x01, 0x80}));
    f->SetReadTable(table);
    f->SetAndMask(0x0F);
    unsigned char buf[3] = {};
    ASSERT_EQ(f->Read(buf, 3), 3);
    EXPECT_EQ(buf[0], 0x0F);  // 0xFF & 0x0F
    EXPECT_EQ(buf[1], 0x0E);  // 0xFE & 0x0F
    EXPECT_EQ(buf[2], 0x0F);  // 0x7F & 0x0F
}

// ---------------------------------------------------------------- writing

TEST_F(TranslateTest, WriteTableChangesTheCallersArray) {
    PlusOneTable table;
    auto f = OpenWith("");
    f->SetWriteTable(table.t);
    unsigned char data[3] = {'a', 'b', 'c'};
    ASSERT_EQ(f->Write(data, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 3), "bcd");
    // The first write translated the array in place to "bcd", so sending it again gives "cde". A
    // caller who needs the original bytes must keep a copy.
    ASSERT_EQ(f->Write(data, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 3), "cde");
    f->Close();
    EXPECT_EQ(Content(), "bcdcde");
}

TEST_F(TranslateTest, MaskDoesNotApplyToWriting) {
    auto f = OpenWith("");
    f->SetAndMask(0x7F);
    // If the mask applied to output, these would reach the file as 0x41 and 0x7F.
    unsigned char data[2] = {0xC1, 0xFF};
    ASSERT_EQ(f->Write(data, 2), 2);
    f->Close();
    EXPECT_EQ(Content(), Bytes({0xC1, 0xFF}));
}

// ---------------------------------------------------------------- Unicode writing

struct UnicodeWriteRow {
    std::string data;
    std::vector<unsigned> writes;  // sizes of the system writes
    std::string file;
};

class UnicodeWrite : public TranslateTest, public ::testing::WithParamInterface<UnicodeWriteRow> {};

// A block of n characters goes through a work buffer of n / 2 + 1 units, and each unit is two
// bytes in the file. For n = 5 that is 3 units, so the writes are 6 and 4 bytes. For n = 2 the
// buffer holds both characters and a single write of 4 bytes is enough.
TEST_P(UnicodeWrite, GoesOutInAtMostTwoPieces) {
    const UnicodeWriteRow& row = GetParam();
    auto f = OpenWith("");
    f->SetUnicode(1);
    // The parameter is const and Write takes a writable array. The copy also shows afterwards
    // whether Write altered it, as it does with a write table.
    std::string data = row.data;
    ServiceGuard guard;
    WriteRecorder::Install(f->handle);
    int32_t before = f->physPos;
    EXPECT_EQ(f->Write(data.data(), static_cast<uint16_t>(data.size())),
              static_cast<int>(data.size()));
    EXPECT_EQ(WriteRecorder::sizes, row.writes);
    // The result counts characters while the positions count file bytes, two for each character.
    EXPECT_EQ(f->physPos, before + static_cast<int32_t>(2 * data.size()));
    EXPECT_EQ(f->userPos, f->physPos);
    EXPECT_EQ(data, row.data) << "the caller's array is not changed";
    f->Close();
    EXPECT_EQ(Content(), row.file);
}

// The upper bytes check the conversion itself: 0x82 becomes 0x00E9 and 0xFF becomes 0x00A0. The
// empty row still expects one system write, of 0 bytes.
INSTANTIATE_TEST_SUITE_P(
    Pieces, UnicodeWrite,
    ::testing::Values(
        UnicodeWriteRow{Bytes({'A', 0x82, 0xFF}), {4, 2}, Bytes({0x41, 0, 0xE9, 0, 0xA0, 0})},
        UnicodeWriteRow{"ABCDE", {6, 4}, Utf16({'A', 'B', 'C', 'D', 'E'})},
        UnicodeWriteRow{"AB", {4}, Utf16({'A', 'B'})},
        UnicodeWriteRow{Bytes({0xB3}), {2}, Utf16({0x2502})}, UnicodeWriteRow{"", {0}, ""}));

TEST_F(TranslateTest, UnicodeWriteOfTheLargestBlock) {
    auto f = OpenWith("");
    f->SetUnicode(1);
    // 65535 is the largest count that a 16-bit parameter can carry. The buffer is 65535 / 2 + 1 =
    // 32768 units, so the first write is 65536 bytes, a size that no longer fits in 16 bits, and
    // the remaining 32767 characters make 65534.
    std::string data(65535, '\xE1');
    ServiceGuard guard;
    WriteRecorder::Install(f->handle);
    EXPECT_EQ(f->Write(data.data(), 65535), 65535);
    EXPECT_EQ(WriteRecorder::sizes, (std::vector<unsigned>{65536, 65534}));
    EXPECT_EQ(f->uniBufSize, 32768);
    EXPECT_EQ(f->physPos, 131070);
    f->Close();
    std::string file = Content();
    ASSERT_EQ(file.size(), 131070u);
    // The last four bytes are the last two units, so the end of the second piece is checked as
    // well.
    EXPECT_EQ(file.substr(131066), Utf16({0x00DF, 0x00DF}));
}

TEST_F(TranslateTest, UnicodeWorkBufferIsReusedAndGrown) {
    auto f = OpenWith("");
    f->SetUnicode(1);
    static int allocations;
    // Counting starts after the object is open, so what opening allocates is left out.
    allocations = 0;
    ServiceGuard guard;
    static decltype(dos::services.malloc) realMalloc;
    realMalloc = dos::services.malloc;
    dos::services.malloc = [](size_t n) {
        ++allocations;
        return realMalloc(n);
    };
    char data[10] = "abcdefghi";
    // 6 / 2 + 1 = 4 units. The buffer is kept between writes and replaced only when a block needs
    // more: 5 characters need 3, and 9 need 5.
    ASSERT_EQ(f->Write(data, 6), 6);  // 4 units
    EXPECT_EQ(f->uniBufSize, 4);
    EXPECT_EQ(allocations, 1);
    ASSERT_EQ(f->Write(data, 5), 5);  // 3 units: reused
    ASSERT_EQ(f->Write(data, 6), 6);
    EXPECT_EQ(f->uniBufSize, 4);
    EXPECT_EQ(allocations, 1);
    ASSERT_EQ(f->Write(data, 9), 9);  // 5 units: a larger one
    EXPECT_EQ(f->uniBufSize, 5);
    EXPECT_EQ(allocations, 2);
    // The settings that describe a memory failure must be back at their idle values after the
    // allocation, or a later failure elsewhere would be blamed on this buffer.
    EXPECT_EQ(MemFailExit, 255);
    EXPECT_EQ(MemFailDesc, nullptr);
}

TEST_F(TranslateTest, UnicodeShortSecondPieceIsReported) {
    auto f = OpenWith("");
    f->SetUnicode(1);
    char data[] = "ABCDEF";  // 6 bytes: pieces of 8 and 4 file bytes
    ServiceGuard guard;
    ConsoleCapture console;
    WriteRecorder::Install(f->handle);
    WriteRecorder::shortCall = 2;
    WriteRecorder::shortCount = 1;
    errno = 0;
    // After a short piece the result is what that one system write moved, in file bytes: 1,
    // neither the characters written nor the total of 9.
    EXPECT_EQ(f->Write(data, 6), 1);
    EXPECT_EQ(WriteRecorder::sizes, (std::vector<unsigned>{8, 4}));
    EXPECT_EQ(f->physPos, 9);
    EXPECT_EQ(f->userPos, 9);
    // The position reported is where the failing piece began, after the 8 bytes of the first one,
    // but the count is the caller's whole 6.
    std::string expected = std::string(ProgName) + ": file \"" + f->full +
                           "\" WriteUnicode-F can't write\n  pos 0x8, count 6\n";
    EXPECT_EQ(console.err, expected);
    EXPECT_EQ(ErrDetail[0], '\0');
    f->Close();
    // The one byte moved is the low half of 'E', so the file ends in the middle of a unit.
    EXPECT_EQ(Content(), Utf16({'A', 'B', 'C', 'D'}) + "E");
}

// An error left by an earlier failing call is not this write's: the report
// of the short piece has neither "error: " nor an errno line.
TEST_F(TranslateTest, UnicodeShortWriteAfterAnEarlierErrorShowsNoError) {
    auto f = OpenWith("");
    f->SetUnicode(1);
    char data[] = "AB";
    ServiceGuard guard;
    ConsoleCapture console;
    static int target;
    static decltype(dos::services.write) real;
    target = f->handle;
    real = dos::services.write;
    // Short by one byte, without touching errno.
    dos::services.write = [](int h, const void* b, unsigned c) -> int {
        return real(h, b, h == target ? c - 1 : c);
    };
    // Fails on purpose to leave errno and doserrno set. The two assertions below make sure that
    // there is something stale for the write to ignore.
    EXPECT_EQ(dos::access("/no/such/directory/file", 0), -1);
    ASSERT_NE(errno, 0);
    ASSERT_NE(dos::doserrno, 0);
    // Two characters make one piece of 4 bytes, of which 3 are moved. The result can therefore
    // exceed the count passed in, and a caller must test for inequality, not for less.
    EXPECT_EQ(f->Write(data, 2), 3);
    EXPECT_EQ(f->errNo, 0);
    EXPECT_EQ(f->dosErrNo, 0);
    EXPECT_EQ(console.err, std::string(ProgName) + ": file \"" + f->full +
                               "\" WriteUnicode-F can't write\n  pos 0x0, count 2\n");
    EXPECT_EQ(f->physPos, 3);
}

TEST_F(TranslateTest, UnicodeFailingWriteReturnsMinusOne) {
    auto f = OpenWith("");
    f->SetUnicode(1);
    ServiceGuard guard;
    ConsoleCapture console;
    static int target;
    static decltype(dos::services.write) real;
    target = f->handle;
    real = dos::services.write;
    dos::services.write = [](int h, const void* b, unsigned c) -> int {
        if (h != target) return real(h, b, c);
        dos::set_error(ENOSPC);
        return -1;
    };
    char data[] = "AB";
    EXPECT_EQ(f->Write(data, 2), -1);
    EXPECT_EQ(f->errNo, ENOSPC);
    // Unlike a short write, a failed one carries "error: ". Searching instead of comparing leaves
    // the errno text after it out of the check.
    EXPECT_NE(console.err.find("error: file \"" + std::string(f->full) +
                               "\" WriteUnicode-F can't write\n  pos 0x0, count 2\n"),
              std::string::npos)
        << console.err;
    EXPECT_EQ(f->physPos, 0);
}

TEST_F(TranslateTest, UnicodeWriteWithoutHandle) {
    moFile f;
    // The missing handle is noticed before the work buffer is allocated, so uniBuf stays null.
    EXPECT_EQ(f.WriteUnicode("ab", 2), -1);
    EXPECT_EQ(f.uniBuf, nullptr);
}

TEST_F(TranslateTest, UnicodeAppendTakesThePositionFromTheSystem) {
    auto f = OpenWith("0123", 512, dos::kOpenAppend | dos::kOpenWrOnly | dos::kOpenBinary);
    f->SetUnicode(1);
    char data[] = "xyz";
    EXPECT_EQ(f->Write(data, 3), 3);
    // Appended data lands at the end of the file wherever the position stood before: 4 old bytes
    // and 6 new ones make 10. Adding 6 to a starting position of 0 would give 6.
    EXPECT_EQ(f->physPos, 10);
    EXPECT_EQ(f->userPos, 10);
    f->Close();
    EXPECT_EQ(Content(), "0123" + Utf16({'x', 'y', 'z'}));
}

using TranslateDeathTest = TranslateTest;

// EXPECT_EXIT runs its block in a child process, so the failing malloc never reaches this one and
// needs no guard. Three characters take 3 / 2 + 1 = 2 units, the 4 bytes named in the message. The
// brackets are escaped because the text is a regular expression.
TEST_F(TranslateDeathTest, UnicodeBufferWithoutMemoryEndsWith252) {
    auto f = OpenWith("");
    f->SetUnicode(1);
    EXPECT_EXIT(
        {
            char data[] = "abc";
            dos::services.malloc = [](size_t) -> void* { return nullptr; };
            f->Write(data, 3);
        },
        ::testing::ExitedWithCode(252),
        "Tornavel: error: DOOM! \\(Damned, Out Of Memory\\) needed 4 bytes\n"
        "Tornavel: error desc: while creating Unicode file buffer\n");
}

// With a new handler set, the handler ends the program before the allocating code can report. The
// line break right after the bracket shows that its message names no size; the exit code is the
// same.
TEST_F(TranslateDeathTest, UnicodeBufferThroughTheHandlerEndsWith252) {
    auto f = OpenWith("");
    f->SetUnicode(1);
    EXPECT_EXIT(
        {
            dos::set_new_handler(MemFailHandler);
            char data[] = "abc";
            dos::services.malloc = [](size_t) -> void* { return nullptr; };
            f->Write(data, 3);
        },
        ::testing::ExitedWithCode(252), "Tornavel: error: DOOM! \\(Damned, Out Of Memory\\)\n");
}

// ---------------------------------------------------------------- Unicode reading

TEST_F(TranslateTest, UnicodeReadGivesCodePage437) {
    auto f = OpenWith(Utf16({'A', 0x00E9, 0x2502, 0x20AC, 0x0080, 0x00A0, 0x0000}));
    f->SetUnicode(1);
    unsigned char buf[14] = {};
    // On reading the count is in file bytes and the result in characters, so 14 gives 7. Writing
    // differs: there the count is in characters. The zero unit is delivered as a byte like the
    // others and does not end the text.
    ASSERT_EQ(f->Read(buf, 14), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7),
              Bytes({'A', 0x82, 0xB3, 0xA8, 0xA8, 0xFF, 0x00}));
    EXPECT_EQ(f->physPos, 14);
    EXPECT_EQ(f->userPos, 14);
    EXPECT_EQ(f->Read(buf, 14), 0);
}

TEST_F(TranslateTest, UnicodeReadMasksButIgnoresTheReadTable) {
    PlusOneTable table;
    auto f = OpenWith(Utf16({0x00E9, 'A', 0x00C7}));
    f->SetUnicode(1);
    f->SetReadTable(table.t);
    f->SetAndMask(0x7F);
    unsigned char buf[6] = {};
    ASSERT_EQ(f->Read(buf, 6), 3);
    // 0x00E9 converts to 0x82 and the mask then leaves 0x02. With the read table in between it
    // would be 0x03, and masking the unit before converting it would give 0x69.
    EXPECT_EQ(buf[0], 0x02);
    EXPECT_EQ(buf[1], 'A');
    EXPECT_EQ(buf[2], 0x00);
}

TEST_F(TranslateTest, UnicodeReadTakesWholeUnits) {
    auto f = OpenWith(Utf16({'A', 0x00E9, 'C', 'D'}) + "\x45");
    f->SetUnicode(1);
    unsigned char buf[8] = {};
    ASSERT_EQ(f->Read(buf, 3), 1);  // an odd count reads one unit
    EXPECT_EQ(buf[0], 'A');
    EXPECT_EQ(f->physPos, 2);
    ASSERT_EQ(f->Read(buf, 1), 1);  // a count of 1 still delivers a character
    EXPECT_EQ(buf[0], 0x82);
    EXPECT_EQ(f->physPos, 4);
    ASSERT_EQ(f->Read(buf, 8), 2);  // C, D; the lone last byte is no character
    EXPECT_EQ(buf[0], 'C');
    EXPECT_EQ(buf[1], 'D');
    EXPECT_EQ(f->physPos, 8);
    EXPECT_EQ(f->userPos, 8);
    // The lone byte at 8 is met on each try, yields nothing and is not consumed, so the position
    // stays at 8 and not at 9.
    EXPECT_EQ(f->Read(buf, 8), 0);
    EXPECT_EQ(f->physPos, 8);
    EXPECT_EQ(f->Seek(0, 1), 8);
}

// Reads that come up short by an odd number of bytes.
struct ShortReads {
    static int target;
    static unsigned most;
    static decltype(dos::services.read) real;
    static void Install(int handle, unsigned limit) {
        target = handle;
        most = limit;
        real = dos::services.read;
        dos::services.read = [](int h, void* b, unsigned c) -> int {
            // Only requests above the limit are cut; smaller ones go through as asked.
            return real(h, b, h == target && c > most ? most : c);
        };
    }
};
int ShortReads::target = -1;
unsigned ShortReads::most = 0;
decltype(dos::services.read) ShortReads::real = nullptr;

TEST_F(TranslateTest, UnicodeShortReadLeavesTheHandleOnAUnitBoundary) {
    auto f = OpenWith(Utf16({'A', 0x00E9, 'C'}));
    f->SetUnicode(1);
    ServiceGuard guard;
    ShortReads::Install(f->handle, 3);
    unsigned char buf[8] = {};
    errno = 0;
    // Three bytes arrive, 'A' and half of the next unit. The spare byte is given back by moving
    // the handle from 3 to 2, and that step must leave errno alone.
    ASSERT_EQ(f->Read(buf, 8), 1);
    EXPECT_EQ(buf[0], 'A');
    EXPECT_EQ(f->physPos, 2);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(f->Seek(0, 1), 2);
    // A write lands right after the character read.
    char x[] = "X";
    ASSERT_EQ(f->Write(x, 1), 1);
    ASSERT_EQ(f->Seek(0, 0), 0);
    // The limit of 3 is still in force, so each read delivers one character however much is asked
    // for, and three are needed.
    ASSERT_EQ(f->Read(buf, 8), 1);
    ASSERT_EQ(f->Read(buf + 1, 8), 1);
    ASSERT_EQ(f->Read(buf + 2, 8), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "AXC");
    f->Close();
    EXPECT_EQ(Content(), Utf16({'A', 'X', 'C'}));
}

TEST_F(TranslateTest, UnicodeOddByteIsCarriedWhereTheHandleCannotSeek) {
    auto f = OpenWith(Utf16({'A', 0x00E9, 'C', 0x2502}));
    f->SetUnicode(1);
    ServiceGuard guard;
    ShortReads::Install(f->handle, 3);
    static int target;
    static decltype(dos::services.lseek) realSeek;
    target = f->handle;
    realSeek = dos::services.lseek;
    // Makes the handle behave like a pipe, on which the odd byte cannot be given back by seeking.
    dos::services.lseek = [](int h, int32_t offs, int org) -> int32_t {
        if (h != target) return realSeek(h, offs, org);
        dos::set_error(ESPIPE);
        return -1;
    };
    std::string got;
    unsigned char buf[8];
    errno = 0;
    // The eight bytes arrive as 3, 3 and 2. The first read delivers 'A' and keeps E9; the second
    // joins it with 00 43 00 and delivers two characters; the last brings the whole unit 0x2502.
    for (int n; (n = f->Read(buf, 8)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
    EXPECT_EQ(got, Bytes({'A', 0x82, 'C', 0xB3}));
    EXPECT_EQ(f->physPos, 8);
    // -1 means that no byte is held. It has to lie outside 0 to 255, since a carried byte can have
    // any of those values.
    EXPECT_EQ(f->uniCarry, -1);
    EXPECT_EQ(errno, 0);
}

TEST_F(TranslateTest, UnicodeReadFailureIsReported) {
    auto f = OpenWith(Utf16({'A', 'B'}));
    f->SetUnicode(1);
    ServiceGuard guard;
    ConsoleCapture console;
    dos::services.read = [](int, void*, unsigned) -> int {
        dos::set_error(EIO);
        return -1;
    };
    unsigned char buf[4];
    EXPECT_EQ(f->Read(buf, 4), -1);
    EXPECT_EQ(f->errNo, EIO);
    // The count reported is the one asked for, in file bytes, and the failure moves neither
    // position.
    EXPECT_NE(console.err.find("\" Read-F can't read\n  pos 0x0, count 4\n"), std::string::npos)
        << console.err;
    EXPECT_EQ(f->physPos, 0);
    EXPECT_EQ(f->userPos, 0);
}

// With characters still in the read-ahead, the caller's place in the file
// is two bytes per character before the end of what was read: a relative
// seek counts from there, and a write lands there.
TEST_F(TranslateTest, UnicodeSeekAndWriteAfterReadingAheadLandAtTheCaller) {
    std::string path = dir.Write("u.txt", Utf16({'a', 'b', '\n', 'c', 'd', '\n'}));
    auto f = std::make_unique<moFile>(path.c_str(), 512);
    ASSERT_EQ(f->Open(kRdWr, dos::kShareDenyNo, dos::kPermRW), 1);
    f->SetUnicode(1);
    char line[8];
    ASSERT_EQ(f->ReadLine(line, sizeof line), 3);
    // The whole file, 12 bytes, was read ahead and three characters of it are still unread: 12 - 2
    // * 3 = 6.
    EXPECT_EQ(f->Seek(0, 1), 6);
    ASSERT_EQ(f->ReadLine(line, sizeof line), 3);
    EXPECT_STREQ(line, "cd");
    ASSERT_EQ(f->Seek(0, 0), 0);
    ASSERT_EQ(f->ReadChar(), 'a');
    // One character has been taken, so the write goes to byte 2 and replaces 'b', although the
    // handle itself is already at the end.
    ASSERT_EQ(f->WriteChar('X'), 1);
    ASSERT_EQ(f->Close(), 0);
    EXPECT_EQ(dir.Read("u.txt"), Utf16({'a', 'X', '\n', 'c', 'd', '\n'}));
}

// Lines written with WriteUnicode come back through ReadLine, whatever the
// buffer size (1 and 3 split units and line ends across refills).
class UnicodeLines : public TranslateTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnicodeLines, ReadLineGivesBackTheLines) {
    std::string path = dir.File("lines.txt");
    {
        auto w = std::make_unique<moFile>(path.c_str(), 512);
        ASSERT_EQ(
            w->Open(dos::kOpenCreate | dos::kOpenTrunc | kRdWr, dos::kShareDenyNo, dos::kPermRW),
            1);
        w->SetUnicode(1);
        std::string text = "first line\r\n" + Bytes({0x82, 0xB3, 0xE1, 0xFF}) + "\n\r\nlast";
        ASSERT_EQ(w->Write(text.data(), static_cast<uint16_t>(text.size())),
                  static_cast<int>(text.size()));
        // A character that code page 437 does not have, written as it stands.
        w->SetUnicode(0);
        std::string euro = Utf16({'\n', 0x20AC, '!'});
        ASSERT_EQ(w->Write(euro.data(), static_cast<uint16_t>(euro.size())), 6);
        ASSERT_EQ(w->Close(), 0);
    }
    auto f = std::make_unique<moFile>(path.c_str(), GetParam());
    ASSERT_EQ(f->Open(kRdWr, dos::kShareDenyNo, dos::kPermRW), 1);
    f->SetUnicode(1);
    std::vector<std::string> lines;
    char buf[64];
    // The result includes the terminator, so an empty line gives 1 and only the end of the file
    // gives 0. Without that the blank line in the middle would stop the loop.
    for (uint16_t r; (r = f->ReadLine(buf, sizeof buf)) != 0;) {
        ASSERT_EQ(r, std::strlen(buf) + 1);
        lines.emplace_back(buf);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"first line", Bytes({0x82, 0xB3, 0xE1, 0xFF}), "",
                                               "last", Bytes({0xA8, '!'})}));
    EXPECT_EQ(f->physPos, static_cast<int32_t>(dir.Read("lines.txt").size()));
    EXPECT_EQ(f->userPos, f->physPos);
}

// The file is 52 bytes long: 23 converted characters and 6 raw bytes. A buffer of 512 takes it in
// one go, while one of 4 holds two whole units at a time.
INSTANTIATE_TEST_SUITE_P(BufferSizes, UnicodeLines, ::testing::Values(512, 1, 3, 4));

}  // namespace
