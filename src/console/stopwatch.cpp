// The stopwatch: the platform clock read at start-up and at each stop, the
// difference split into hours, minutes and seconds, and its text.
//
// The fields and constants are 32-bit floats, as the watch has always kept
// them, so that the text comes out the same to the hundredth; every
// intermediate value is computed in double and only the stored fields are
// narrowed.
#include "console/stopwatch.h"

#include <cstdarg>
#include <cstdio>

#include "console/out.h"
#include "platform/dos.h"

namespace {

constexpr float kZero = 0.0f;
constexpr float kDayMs = 86400000.0f;
constexpr float kMsToHours = 2.7777778e-07f;  // the float nearest 1/3600000
constexpr float kHourMs = 3600000.0f;
constexpr float kMsToMinutes = 1.6666667e-05f;  // the float nearest 1/60000
constexpr float kMinuteMs = 60000.0f;
constexpr float kMsToSeconds = 0.001f;

// "hh:mm:ss.ss" and its terminator.
constexpr int kTimeTextSize = 12;

void CleanupAtExit() {
    StopWatch.Cleanup();
}

// Formats into the text buffer with the platform's size-limited formatter.
// From 100 hours on "hh:mm:ss.ss" is longer than the buffer and is cut to
// fit: the hundredths go, the rest still reads right.
__attribute__((format(printf, 2, 3))) void FormatTime(char* text, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    dos::vsnprintf(text, kTimeTextSize - 1, fmt, args);
    va_end(args);
}

}  // namespace

moStopWatch::moStopWatch()
    : total(0),
      seconds(0),
      timeText(nullptr),
      hours(0),
      minutes(0),
      start(dos::clock()),
      stop(start),
      computed(0) {
    dos::atexit(CleanupAtExit);
}

void moStopWatch::Compute() {
    if (computed) return;
    // The difference wraps as a signed 32-bit count would, without overflow.
    const int32_t d =
        static_cast<int32_t>(static_cast<uint32_t>(stop) - static_cast<uint32_t>(start));
    total = static_cast<float>(d);
    if (total < kZero) total = static_cast<float>(static_cast<double>(kDayMs) + total);
    const double t = total;
    hours = static_cast<int16_t>(static_cast<int>(t * kMsToHours));
    const double h = hours * static_cast<double>(kHourMs);
    minutes = static_cast<int16_t>(static_cast<int>((t - h) * kMsToMinutes));
    seconds =
        static_cast<float>(((t - minutes * static_cast<double>(kMinuteMs)) - h) * kMsToSeconds);
    computed = 1;
}

const char* moStopWatch::Text() {
    if (!timeText) timeText = new char[kTimeTextSize];
    FormatTime(timeText, "%02d:%02d:%05.2f", hours, minutes, static_cast<double>(seconds));
    return timeText;
}

void moStopWatch::Stop() {
    stop = dos::clock();
    computed = 0;
    Compute();
}

void moStopWatch::Cleanup() {
    delete[] timeText;
    timeText = nullptr;
}

void StopWatchReport() {
    StopWatch.Stop();
    OutError("active: %s\n", StopWatch.Text());
}

void StopWatchPrint() {
    StopWatch.Stop();
    std::fflush(stdout);
    dos::fprintf(stderr, "active: %s\n", StopWatch.Text());
    std::fflush(stderr);
}

void StopWatchRate(uint32_t files, uint32_t bytes) {
    StopWatch.Stop();
    const float s = static_cast<float>(static_cast<double>(kMsToSeconds) * StopWatch.total);
    const float rate = s == kZero ? kZero : static_cast<float>(static_cast<double>(bytes) / s);
    OutError("active: %s, %lu files, %lu bytes, %.0f cps\n", StopWatch.Text(),
             static_cast<unsigned long>(files), static_cast<unsigned long>(bytes),
             static_cast<double>(rate));
}
