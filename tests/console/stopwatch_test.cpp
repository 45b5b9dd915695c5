/*
 * Checks how a stopwatch turns two millisecond clock readings into a time text and into report
 * lines on the error console. The table and split tests store start and stop directly through
 * TextFor, while the report tests move fakeClock and let the code read it through
 * dos::services.clock. Apart from the construction test, they share the one global StopWatch, so
 * its readings, computed flag and text buffer carry over between tests, and a test has to set what
 * it relies on.
 */
#include "console/stopwatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/out.h"
#include "platform/dos.h"
#include "support/service_guard.h"

namespace {

// The platform clock as the test sets it.
int32_t fakeClock = 0;
int32_t FakeClock() {
    return fakeClock;
}

std::string TextFor(int32_t start, int32_t stop) {
    StopWatch.start = start;
    StopWatch.stop = stop;
    // With the flag still at 1, Compute would keep the split of the previous call.
    StopWatch.computed = 0;
    StopWatch.Compute();
    // The std::string copies the text out, since the next call reuses the same buffer.
    return StopWatch.Text();
}

struct Example {
    int32_t elapsed;  // milliseconds
    const char* text;
};

class StopWatchExamples : public ::testing::TestWithParam<Example> {};

TEST_P(StopWatchExamples, Text) {
    const Example& e = GetParam();
    // The same elapsed time from two different start readings.
    EXPECT_EQ(TextFor(0, e.elapsed), e.text);
    EXPECT_EQ(TextFor(5000000, 5000000 + e.elapsed), e.text);
    EXPECT_EQ(StopWatch.computed, 1);
}

// Hundredths are rounded without a carry into the minutes: 59994 ms gives 59.99, but 59999 ms
// gives 60.00. A negative span has one day added: -1000 + 86400000 = 86399000 ms, which is
// 23:59:59.
INSTANTIATE_TEST_SUITE_P(
    Table, StopWatchExamples,
    ::testing::Values(Example{0, "00:00:00.00"}, Example{1234, "00:00:01.23"},
                      Example{61500, "00:01:01.50"}, Example{3725000, "01:02:05.00"},
                      Example{59999, "00:00:60.00"}, Example{59995, "00:00:60.00"},
                      Example{59994, "00:00:59.99"}, Example{-1000, "23:59:59.00"},
                      Example{3600000, "01:00:00.00"}, Example{86399990, "23:59:59.99"},
                      // A 32-bit float holds such a span to 32 ms: 99:59:59.990
                      // would round up to 100 hours, this one is exact.
                      Example{359999488, "99:59:59.49"}),
    [](const ::testing::TestParamInfo<Example>& info) {
        // Test names may not contain a minus sign, so -1000 becomes minus1000ms.
        std::string name =
            std::to_string(info.param.elapsed < 0 ? -info.param.elapsed : info.param.elapsed);
        return (info.param.elapsed < 0 ? "minus" : "") + name + "ms";
    });

TEST(StopWatch, FieldsOfTheSplit) {
    TextFor(0, 3725000);
    EXPECT_EQ(StopWatch.total, 3725000.0f);
    EXPECT_EQ(StopWatch.hours, 1);
    EXPECT_EQ(StopWatch.minutes, 2);
    EXPECT_FLOAT_EQ(StopWatch.seconds, 5.0f);

    TextFor(0, -1000);
    EXPECT_EQ(StopWatch.total, 86399000.0f);
    EXPECT_EQ(StopWatch.hours, 23);
    EXPECT_EQ(StopWatch.minutes, 59);
}

// Stop minus start is 1500 modulo 2^32, hence 1.5 seconds.
TEST(StopWatch, DifferenceWrapsAsSigned32Bit) {
    // A clock that passed the top of its range still gives the short span.
    EXPECT_EQ(TextFor(INT32_MAX - 499, INT32_MIN + 1000), "00:00:01.50");
}

TEST(StopWatch, FromHundredHoursTheTextStaysInItsBuffer) {
    // The buffer holds 11 characters: from 100 hours on the hundredths go.
    EXPECT_EQ(TextFor(0, 100 * 3600000), "100:00:00.0");
    // The last digit is cut off, not rounded: 06.78 becomes 06.7.
    EXPECT_EQ(TextFor(0, 123 * 3600000 + 45 * 60000 + 6780), "123:45:06.7");
    // The longest span a signed 32-bit clock can give, both ways.
    EXPECT_EQ(TextFor(0, INT32_MAX), "596:31:23.6");
    // Only the length is checked for this span, not the digits.
    EXPECT_EQ(std::strlen(TextFor(0, INT32_MIN).c_str()), 11u);
}

TEST(StopWatch, ComputeWorksOncePerStop) {
    TextFor(0, 1234);
    StopWatch.stop = 61500;  // without a new stop the old split stands
    StopWatch.Compute();
    EXPECT_STREQ(StopWatch.Text(), "00:00:01.23");
}

TEST(StopWatch, TextBufferIsAllocatedOnceAndFreedByCleanup) {
    TextFor(0, 0);
    const char* first = StopWatch.timeText;
    ASSERT_NE(first, nullptr);
    TextFor(0, 1234);
    // Compares addresses, not texts: the second call must reuse the buffer.
    EXPECT_EQ(StopWatch.timeText, first);
    StopWatch.Cleanup();
    EXPECT_EQ(StopWatch.timeText, nullptr);
    StopWatch.Cleanup();  // a second clean-up finds nothing to free
    EXPECT_EQ(StopWatch.timeText, nullptr);
}

TEST(StopWatch, ConstructionReadsTheClockOnce) {
    ServiceGuard guard;
    fakeClock = 4242;
    dos::services.clock = FakeClock;
    moStopWatch watch;
    EXPECT_EQ(watch.start, 4242);
    EXPECT_EQ(watch.stop, 4242);
    EXPECT_EQ(watch.computed, 0);
    EXPECT_EQ(watch.timeText, nullptr);
}

class StopWatchReports : public ::testing::Test {
  protected:
    void SetUp() override {
        dos::services.clock = FakeClock;
        // Elapsed time in these tests is fakeClock - 1000, so a clock of 2234 gives 1234 ms.
        StopWatch.start = 1000;
        StopWatch.computed = 0;
    }
    ServiceGuard guard;
    ConsoleCapture console;
};

TEST_F(StopWatchReports, ReportGoesToTheErrorConsole) {
    fakeClock = 1000;
    StopWatchReport();
    EXPECT_EQ(console.err, "active: 00:00:00.00\n");
    EXPECT_EQ(console.out, "");
}

// Both spans run from the same start, 1234 and 61500 ms. The fixture clears computed only before
// the first report, so the second has to bring about a new split itself.
TEST_F(StopWatchReports, EachReportMeasuresToItsOwnStop) {
    fakeClock = 2234;
    StopWatchReport();
    fakeClock = 62500;
    StopWatchReport();
    EXPECT_EQ(console.err, "active: 00:00:01.23\nactive: 00:01:01.50\n");
    EXPECT_EQ(StopWatch.stop, 62500);
}

// No time has passed, so 70000 bytes cannot be divided by the seconds; the rate is given as 0.
TEST_F(StopWatchReports, RateWithoutElapsedTimeIsZero) {
    fakeClock = 1000;
    StopWatchRate(3, 70000);
    EXPECT_EQ(console.err, "active: 00:00:00.00, 3 files, 70000 bytes, 0 cps\n");
}

TEST_F(StopWatchReports, RateIsBytesPerSecond) {
    fakeClock = 3000;
    // The byte count is above INT32_MAX, so it has to stay unsigned up to the printed text; over 2
    // seconds it gives 2000000000 cps.
    StopWatchRate(1, 4000000000u);
    EXPECT_EQ(console.err, "active: 00:00:02.00, 1 files, 4000000000 bytes, 2000000000 cps\n");
}

TEST_F(StopWatchReports, PrintWritesStraightToStandardError) {
    fakeClock = 2234;
    testing::internal::CaptureStderr();
    StopWatchPrint();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "active: 00:00:01.23\n");
    EXPECT_EQ(console.err, "");  // not through the channels
}

}  // namespace
