/*
 * Replaces the write entry of dos::services with a function that appends the bytes for handles 1
 * and 2 to static strings and passes other handles on to the entry it displaced.
 */
#include "support/service_guard.h"

std::string ConsoleCapture::out;
std::string ConsoleCapture::err;

static decltype(dos::services.write) captureNext = nullptr;

static int CaptureWrite(int handle, const void* buf, unsigned count) {
    if (handle == 1) {
        // The length is given, so zero bytes in the output are kept.
        ConsoleCapture::out.append(static_cast<const char*>(buf), count);
        // Reporting the full count tells the caller that the write was complete.
        return static_cast<int>(count);
    }
    if (handle == 2) {
        ConsoleCapture::err.append(static_cast<const char*>(buf), count);
        return static_cast<int>(count);
    }
    return captureNext(handle, buf, count);
}

ConsoleCapture::ConsoleCapture() : savedWrite(dos::services.write) {
    captureNext = savedWrite;
    Clear();
    dos::services.write = CaptureWrite;
}

ConsoleCapture::~ConsoleCapture() {
    dos::services.write = savedWrite;
}
