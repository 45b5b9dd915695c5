// The open of a file that another program may hold for a moment: with a
// wait (-w), an open refused by a sharing conflict or another program's lock
// is tried again after short waits that grow, each with a random part, until
// the wait is spent.
#pragma once

#include <cstdint>

class moFile;

// The first wait between two tries, and the longest one: the waits double
// from the first up to the longest, each one between half its step and the
// whole step, at random.
constexpr uint32_t kFirstHeldStepMs = 4;
constexpr uint32_t kLongestHeldStepMs = 1000;

// How an open that may wait came out.
struct HeldOpen {
    bool opened;        // the file is open
    uint32_t waitedMs;  // the time waited between the tries
    // The whole seconds waited.
    uint32_t WaitedSeconds() const { return waitedMs / 1000; }
};

// Opens `file` (moFile::OpenQuietly) and, while the only reason it fails is
// that another program holds the file, tries again until `seconds` seconds
// have been waited; a try is made right after the last wait. Nothing is
// reported: after a failure the file's error numbers are those of the last
// try, for the caller's report (moFile::ReportOpenFailure). A termination
// request during a wait ends the run at once (dos::delay).
HeldOpen OpenWhileHeld(moFile& file, uint16_t oflag, uint16_t shflag, uint16_t pmode,
                       uint16_t seconds);
// After the report of a failed open (OpenWhileHeld), through OutError: the
// line that names the file as held when another program held it, "  (held
// by another program; -wSECONDS waits for it)" when the run did not wait
// for it, else "  (held by another program for 5 s)" with the whole seconds
// waited. Nothing for any other failure.
void ReportHeld(const moFile& file, const HeldOpen& open);
