// The stopwatch: elapsed time of the run from the platform clock, as
// "hh:mm:ss.ss".
#pragma once

#include <cstdint>

struct moStopWatch {
    moStopWatch();

    // Splits stop - start into hours, minutes and seconds once per stop.
    void Compute();
    // The formatted time (a 12-character buffer allocated on first use).
    const char* Text();
    // stop := clock(), computed := 0, then Compute().
    void Stop();
    // Frees the text buffer (an end-of-program routine).
    void Cleanup();

    float total;
    float seconds;
    char* timeText;
    int16_t hours;
    int16_t minutes;
    int32_t start;
    int32_t stop;
    int16_t computed;
};

// Started during static initialisation, after the console objects.
extern moStopWatch StopWatch;

void StopWatchReport();
void StopWatchPrint();
void StopWatchRate(uint32_t files, uint32_t bytes);
