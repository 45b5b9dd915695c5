// Placeholder until the stopwatch lands.
#include "console/stopwatch.h"

moStopWatch::moStopWatch()
    : total(0), seconds(0), timeText(nullptr), hours(0), minutes(0), start(0), stop(0),
      computed(0) {}
void moStopWatch::Compute() {}
const char* moStopWatch::Text() { return ""; }
void moStopWatch::Stop() {}
void moStopWatch::Cleanup() {}
void StopWatchReport() {}
void StopWatchPrint() {}
void StopWatchRate(uint32_t, uint32_t) {}
