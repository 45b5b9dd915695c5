// Terminal test, stream handles, clocks, calendar text, messages and
// size-limited formatting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "support/compat.h"
#include "support/fake_sleep.h"
#include "support/temp_dir.h"

namespace {

// Turns a variable argument list into the va_list that dos::vsnprintf takes, so the tests can call
// it like printf. The result is passed on unchanged.
int Format(char* buf, size_t limit, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = dos::vsnprintf(buf, limit, fmt, args);
    va_end(args);
    return n;
}

// The limit counts characters without the closing null, so a row needs limit + 1 bytes of buffer.
// A text longer than the limit gives -1, yet its first limit characters are still stored.
struct FormatRow {
    size_t limit;
    const char* text;
    int result;
    const char* stored;
};

const FormatRow kFormatRows[] = {
    {5, "abc", 3, "abc"},                            // fits
    {5, "abcde", 5, "abcde"},                        // exactly the limit fits
    {5, "abcdef", -1, "abcde"},                      // one over
    {5, "abcdefghijklmnopqrstuvwxyz", -1, "abcde"},  // far over
    {0, "", 0, ""},
    {0, "a", -1, ""},
};

TEST(Runtime, VsnprintfResultIsDosLike) {
    for (const FormatRow& row : kFormatRows) {
        char buf[64];
        // Filling with X makes a byte that was never written recognizable afterwards.
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(Format(buf, row.limit, "%s", row.text), row.result) << row.text;
        EXPECT_STREQ(buf, row.stored) << row.text;
        // With limit 5 the null may land in buf[5], so buf[6] must still be X. A new row needs a
        // limit of at most 62 to keep this index inside the 64 bytes.
        EXPECT_EQ(buf[row.limit + 1], 'X') << "wrote past limit + 1: " << row.text;
    }
}

TEST(Runtime, VsnprintfFormatsValues) {
    char buf[32];
    // Limit 31 leaves the last of the 32 bytes for the null. %05.1f pads 3.1 with zeros to 003.1,
    // so the length is 2 + 1 + 1 + 1 + 5 = 10.
    EXPECT_EQ(Format(buf, 31, "%d-%s-%05.1f", 42, "x", 3.14159), 10);
    EXPECT_STREQ(buf, "42-x-003.1");
}

TEST(Runtime, VsnprintfEncodingErrorStoresNothing) {
#ifdef _WIN32
    GTEST_SKIP()
        << "the Windows C library drops a wide character it cannot convert instead of failing";
#else
    char buf[16];
    // Without this fill, an empty string found later would not prove that the failing call stored
    // a null.
    std::memset(buf, 'X', sizeof buf);
    const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};  // no multibyte form in C locale
    EXPECT_EQ(Format(buf, 15, "%ls", bad), -1);
    EXPECT_STREQ(buf, "");
#endif
}

TEST(Runtime, ClockStartsNearZeroAndIsMonotonic) {
    int32_t first = dos::clock();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    int32_t second = dos::clock();
    // Readings are in milliseconds, and sleep_for never waits less than it is asked to.
    EXPECT_GE(second - first, 60);
    EXPECT_LT(second - first, 5000);
    int32_t prev = second;
    for (int i = 0; i < 1000; ++i) {
        int32_t now = dos::clock();
        // Equal readings are allowed, since many calls fall within one millisecond.
        ASSERT_GE(now, prev);
        prev = now;
    }
}

TEST(Runtime, TimeIsSecondsSince1970) {
    int64_t t = dos::time();
    std::time_t now = std::time(nullptr);
    // The two clocks are read one after the other, so a second may pass in between.
    EXPECT_LE(std::llabs(static_cast<long long>(now) - t), 2);
}

TEST(Runtime, CtimeFollowsTheTimeZone) {
    ::setenv("TZ", "UTC0", 1);
    // A change of TZ has to be followed by tzset before ctime is asked.
    dos::tzset();
    EXPECT_STREQ(dos::ctime(0), "Thu Jan  1 00:00:00 1970\n");
    EXPECT_STREQ(dos::ctime(1798543799), "Tue Dec 29 11:29:59 2026\n");
    ::setenv("TZ", "EST5", 1);
    dos::tzset();
    // EST5 lies five hours behind UTC, so second 0 falls on the evening before.
    EXPECT_STREQ(dos::ctime(0), "Wed Dec 31 19:00:00 1969\n");
}

// Calendar time is 64-bit: a time past 2038 shows its own date, not one
// wrapped back to 1901 or 1969.
TEST(Runtime, CtimeIsPast2038) {
    ::setenv("TZ", "UTC0", 1);
    dos::tzset();
    // This is 2^31, one past the largest signed 32-bit value.
    EXPECT_STREQ(dos::ctime(2147483648LL), "Tue Jan 19 03:14:08 2038\n");
    EXPECT_STREQ(dos::ctime(2222222222LL), "Sat Jun  2 03:57:02 2040\n");
}

// The DOS library's sleep waits through the system's sleep in the table of
// the system's calls, as the retries of a lock do.
TEST(Runtime, SleepWaitsThroughTheSystemTable) {
    FakeSleep clock;
    dos::sleep(3);
    EXPECT_EQ(FakeSleep::sleeps, 1);
    // The seconds arrive as milliseconds in a single wait: 3 becomes 3000.
    EXPECT_EQ(FakeSleep::sleptMs, 3000u);
}

// The waits of -w go through the system's table too, in milliseconds.
TEST(Runtime, DelayWaitsThroughTheSystemTable) {
    FakeSleep clock;
    dos::delay(1500);
    dos::delay(4);
    EXPECT_EQ(FakeSleep::waits, (std::vector<uint64_t>{1500, 4}));
}

TEST(Runtime, StrerrorIsTheCLibraryText) {
    EXPECT_STREQ(dos::strerror(ENOENT), std::strerror(ENOENT));
    EXPECT_STREQ(dos::strerror(ENOSPC), std::strerror(ENOSPC));
}

TEST(Runtime, FilenoAndIsatty) {
    EXPECT_EQ(dos::fileno(stdin), 0);
    EXPECT_EQ(dos::fileno(stdout), 1);
    EXPECT_EQ(dos::fileno(stderr), 2);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe is never a terminal, whatever the test's own standard handles are attached to.
    EXPECT_EQ(dos::isatty(fds[0]), 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(Runtime, SrandSeedsTheCLibraryGenerator) {
    dos::srand(7);
    // Drawing from std::rand, with the seed set through dos::srand, shows that both share one
    // generator state.
    int a = std::rand();
    dos::srand(7);
    EXPECT_EQ(std::rand(), a);
}

// Neither routine flushes, so their lines reach the file only if the flush comes after the
// routines have run.
void First() {
    std::fputs("first\n", stdout);
}
void Second() {
    std::fputs("second\n", stdout);
}

// The routines run last registered first, and standard output is flushed.
TEST(RuntimeDeath, ExitRunsRoutinesInReverseOrderAndFlushes) {
    TempDir dir;
    std::string out = dir.File("out.txt");
    EXPECT_EXIT(
        {
            if (std::freopen(out.c_str(), "wb", stdout) == nullptr) std::abort();
            dos::atexit(First);
            dos::atexit(Second);
            std::fputs("unflushed ", stdout);
            dos::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    // The text buffered before the exit comes first, then Second, which was registered last, then
    // First.
    EXPECT_EQ(dir.Read("out.txt"), "unflushed second\nfirst\n");
}

}  // namespace
