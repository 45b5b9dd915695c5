// Reading at the largest 32-bit position (2^31 - 1), on sparse files: a read
// delivers what the file holds below it, whatever the count asked for, and
// fails with EOVERFLOW and the usual report only for a byte past it, which
// no 32-bit position could follow. Through Read, Refill, ReadChar, ReadLine
// and the Unicode read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "file/moFile.h"
#include "support/service_guard.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kLimit = INT32_MAX;
constexpr unsigned kRdWr = dos::kOpenRdWr | dos::kOpenBinary;

std::string Utf16(const std::string& chars) {
    std::string s;
    for (char c : chars) {
        s.push_back(c);
        s.push_back('\0');
    }
    return s;
}

// Each case: the file ends right at the limit (2^31 - 1 bytes), or it goes on
// past it (a larger file).
struct LimitCase {
    const char* name;
    bool goesOn;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class PositionLimit : public ::testing::TestWithParam<LimitCase> {
  protected:
    void SetUp() override { SetFileErrExit(0); }

    // An object, opened for reading and writing, on a sparse file whose bytes
    // `below` end right at the limit; `past` follows them when the file goes
    // on. Null (the test skipped) where the file system cannot hold it.
    std::unique_ptr<moFile> OpenSparse(const std::string& below, const std::string& past) {
        std::string path = dir.File("big");
        const std::string tail = below + (GetParam().goesOn ? past : "");
        const int32_t start = kLimit - static_cast<int32_t>(below.size());
        std::error_code ec;
        dir.Write("big", "");
        std::filesystem::resize_file(path, static_cast<uintmax_t>(start), ec);
        if (ec) return nullptr;
        int h = dos::sopen(path.c_str(), kRdWr, dos::kShareDenyNo, dos::kPermRW);
        if (h == -1) return nullptr;
        bool written = dos::lseek(h, start, 0) == start &&
                       dos::write(h, tail.data(), static_cast<unsigned>(tail.size())) ==
                           static_cast<int>(tail.size());
        dos::close(h);
        if (!written ||
            std::filesystem::file_size(path, ec) != static_cast<uintmax_t>(start) + tail.size())
            return nullptr;
        auto f = std::make_unique<moFile>(path.c_str(), 512);
        EXPECT_EQ(f->Open(kRdWr, dos::kShareDenyNo, dos::kPermRW), 1);
        return f;
    }

    // What a read at the limit prints: nothing where the file ends there, the
    // report where a byte past it would be delivered.
    static std::string AtTheLimit(const moFile& f, unsigned count) {
        if (!GetParam().goesOn) return "";
        return "Tornavel: error: file \"" + std::string(f.full) +
               "\" Read-F can't read\n  pos 0x7fffffff, count " + std::to_string(count) +
               "\n  (errno " + std::to_string(EOVERFLOW) + ", " + dos::strerror(EOVERFLOW) + ")\n";
    }

    // The object's positions and where its handle stands.
    static void ExpectPositions(moFile& f, int32_t phys, int32_t user) {
        EXPECT_EQ(f.physPos, phys);
        EXPECT_EQ(f.userPos, user);
        EXPECT_EQ(dos::lseek(f.handle, 0, 1), phys);
    }

    TempDir dir;
};

constexpr char kNoSparseFile[] = "cannot make a sparse file of 2 GiB or more here";

// The sample lines "one" and "last" below the limit and "next" past it, in
// the two forms an object reads. In Unicode the file's units lie on even
// positions, so below the limit ends with a lone byte at 2^31 - 2. Where the
// file ends there, that byte is no character; where it goes on, its unit
// reaches past the limit and cannot be delivered, and the handle stays
// before it.
struct Form {
    const char* name;
    bool unicode;
    std::string below;
    std::string past;
    int32_t end;     // where reading below the limit stops
    int32_t backTo;  // where "la" of "last" starts; 0: no read after a seek back
};

const Form kForms[] = {
    {"bytes", false, "one\nlast", "\nnext\n", kLimit, kLimit - 4},
    {"Unicode", true, Utf16("one\nlast") + "!", std::string(1, '\0') + Utf16("\nnext\n"),
     kLimit - 1, 0},
};

TEST_P(PositionLimit, ReadDeliversWhatLiesBelowTheLimit) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        auto f = OpenSparse(form.below, form.past);
        if (!f) GTEST_SKIP() << kNoSparseFile;
        f->SetUnicode(form.unicode ? 1 : 0);
        ConsoleCapture console;
        const int32_t start = kLimit - static_cast<int32_t>(form.below.size());
        ASSERT_EQ(f->Seek(start, 0), start);
        char buf[512];
        ASSERT_EQ(f->Read(buf, sizeof buf), 8);
        EXPECT_EQ(std::string(buf, 8), "one\nlast");
        ExpectPositions(*f, form.end, form.end);
        EXPECT_EQ(console.err, "");

        // At the limit: the end of the file, or a failure that moves nothing
        // and comes again on the next try.
        const bool goesOn = GetParam().goesOn;
        for (int attempt = 0; attempt < 2; ++attempt) {
            console.Clear();
            EXPECT_EQ(f->Read(buf, sizeof buf), goesOn ? -1 : 0);
            EXPECT_EQ(console.err, AtTheLimit(*f, sizeof buf));
            EXPECT_EQ(f->errNo, goesOn ? EOVERFLOW : 0);
            ExpectPositions(*f, form.end, form.end);
        }
        // The object goes on working: a seek back and a read.
        if (form.backTo == 0) continue;
        ASSERT_EQ(f->Seek(form.backTo, 0), form.backTo);
        ASSERT_EQ(f->Read(buf, 2), 2);
        EXPECT_EQ(std::string(buf, 2), "la");
    }
}

TEST_P(PositionLimit, ReadCharGivesTheLastByte) {
    auto f = OpenSparse("Z", "past");
    if (!f) GTEST_SKIP() << kNoSparseFile;
    ConsoleCapture console;
    ASSERT_EQ(f->Seek(0x7ffffffe, 0), 0x7ffffffe);
    EXPECT_EQ(f->ReadChar(), 'Z');
    ExpectPositions(*f, kLimit, kLimit);
    EXPECT_EQ(console.err, "");
    EXPECT_EQ(f->ReadChar(), -1);
    EXPECT_EQ(console.err, AtTheLimit(*f, f->bufSize));
    ExpectPositions(*f, kLimit, kLimit);
}

TEST_P(PositionLimit, RefillStopsAtTheLimit) {
    auto f = OpenSparse("one\nlast", "\nnext\n");
    if (!f) GTEST_SKIP() << kNoSparseFile;
    ConsoleCapture console;
    ASSERT_EQ(f->Seek(kLimit - 8, 0), kLimit - 8);
    ASSERT_EQ(f->Refill(), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f->bufPos), 8), "one\nlast");
    ExpectPositions(*f, kLimit, kLimit - 8);
    std::string got;
    for (int i = 0; i < 8; ++i) got.push_back(static_cast<char>(f->ReadChar()));
    EXPECT_EQ(got, "one\nlast");
    EXPECT_EQ(f->Refill(), GetParam().goesOn ? -1 : 0);
    EXPECT_EQ(console.err, AtTheLimit(*f, f->bufSize));
    ExpectPositions(*f, kLimit, kLimit);
    EXPECT_EQ(f->bufPos, f->bufEnd);
}

TEST_P(PositionLimit, ReadLineReadsUpToTheLimit) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        auto f = OpenSparse(form.below, form.past);
        if (!f) GTEST_SKIP() << kNoSparseFile;
        f->SetUnicode(form.unicode ? 1 : 0);
        ConsoleCapture console;
        const int32_t start = kLimit - static_cast<int32_t>(form.below.size());
        ASSERT_EQ(f->Seek(start, 0), start);
        char line[64];
        ASSERT_EQ(f->ReadLine(line, sizeof line), 4);
        EXPECT_STREQ(line, "one");
        if (GetParam().goesOn) {
            // The line goes on past the limit: it cannot be had whole.
            EXPECT_EQ(f->ReadLine(line, sizeof line), 0);
        } else {
            ASSERT_EQ(f->ReadLine(line, sizeof line), 5);
            EXPECT_STREQ(line, "last");
            EXPECT_EQ(f->ReadLine(line, sizeof line), 0);
        }
        EXPECT_EQ(console.err, AtTheLimit(*f, f->bufSize));
        ExpectPositions(*f, form.end, form.end);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PositionLimit,
                         ::testing::Values(LimitCase{"EndingAtTheLimit", false},
                                           LimitCase{"GoingOnPastIt", true}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
