// The stopwatch: the platform clock read at start-up and at each stop, the
// difference split into hours, minutes and seconds, and its text.
//
// The fields and constants are 32-bit floats, as the watch has always kept
// them, so that the text comes out the same to the hundredth; every
// intermediate value is computed in double and only the stored fields are
// narrowed.
#include "console/stopwatch.h"

#include <cstdio>

#include "console/out.h"
#include "platform/dos.h"

namespace {

constexpr float kZero = 0.0f;
constexpr float kDayMs = 86400000.0f;
constexpr float kMsToHours = 2.7777778e-07f;    // the float nearest 1/3600000
constexpr float kHourMs = 3600000.0f;
constexpr float kMsToMinutes = 1.6666667e-05f;  // the float nearest 1/60000
constexpr float kMinuteMs = 60000.0f;
constexpr float kMsToSeconds = 0.001f;

// "hh:mm:ss.ss" and its terminator.
constexpr int kTimeTextSize = 12;

void CleanupAtExit() { StopWatch.Cleanup(); }

}  // namespace

moStopWatch::moStopWatch()
    : total(0), seconds(0), timeText(nullptr), hours(0), minutes(0), start(dos::clock()),
      stop(start), computed(0) {
    dos::atexit(CleanupAtExit);
}

void moStopWatch::Compute() {
    if (computed) return;
    // The difference wraps as a signed 32-bit count would, without overflow.
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(stop) -
                                           static_cast<uint32_t>(start));
    total = static_cast<float>(d);
    if (total < kZero) total = static_cast<float>(static_cast<double>(kDayMs) + total);
    const double t = total;
    hours = static_cast<int16_t>(static_cast<int>(t * kMsToHours));
    const double h = hours * static_cast<double>(kHourMs);
    minutes = static_cast<int16_t>(static_cast<int>((t - h) * kMsToMinutes));
    seconds = static_cast<float>(((t - minutes * static_cast<double>(kMinuteMs)) - h) *
                                 kMsToSeconds);
    computed = 1;
}

const char* moStopWatch::Text() {
    if (!timeText) timeText = new char[kTimeTextSize];
    const int length = std::snprintf(timeText, kTimeTextSize, "%02d:%02d:%05.2f", hours, minutes,
                                     static_cast<double>(seconds));
    // From 100 hours on the text is longer than its buffer and has been cut
    // to fit: the hundredths are gone, the rest still reads right.
    if (length >= kTimeTextSize) timeText[kTimeTextSize - 1] = '\0';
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
    std::fprintf(stderr, "active: %s\n", StopWatch.Text());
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
