// The event file patch: one event file opened with deny-write sharing, its
// 7-byte header checked, the "@" event's start time written back in place;
// or, in a dry run and with -u for a file that already holds the time, only
// checked and reported.
#include "tool/patch.h"

#include <cstring>

#include "console/out.h"
#include "console/shown.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "tool/driver.h"
#include "tool/heldopen.h"

namespace {

constexpr uint16_t kHeaderSize = 7;
constexpr int kHourByte = 3;
constexpr int kMinuteByte = 4;

// Read and write, binary; deny write to others; the file is never created.
// A dry run opens the same way, so that it meets every refusal the real run
// would meet (permissions, read-only files, other programs' locks).
constexpr uint16_t kEventOpenFlags = dos::kOpenBinary | dos::kOpenRdWr;

// The five fixed bytes of the header, checked in this order.
bool IsEventHeader(const unsigned char* h) {
    return h[0] == 0x40 && h[1] == 0x80 && h[2] == 0x2A && h[5] == 0x00 && h[6] == 0x01;
}

// The stored times are printed as the signed bytes they are.
int SignedByte(unsigned char b) {
    return static_cast<int8_t>(b);
}

// A header write that stopped part way may have written the new hour but
// not the new minute. The old header is written back over it, so that the
// file holds one whole header; the stage has failed all the same.
void PutBackOldHeader(moFile& file, unsigned char* old) {
    if (file.Seek(0, 0) == 0) file.Write(old, kHeaderSize);
}

// Opens the event file. An open refused because another program holds the
// file is tried again for up to WaitSeconds seconds (OpenWhileHeld); only the
// last try's failure is reported, and a file still held is named as such.
bool OpenEventFile(moFile& file) {
    const HeldOpen open =
        OpenWhileHeld(file, kEventOpenFlags, dos::kShareDenyWr, dos::kPermRW, WaitSeconds);
    if (open.opened) return true;
    file.ReportOpenFailure(kEventOpenFlags, dos::kShareDenyWr, dos::kPermRW);
    ReportHeld(file, open);
    return false;
}

// The stages both runs share: open, read and check the header, seek back to
// the start. 0 when the file is ready for the header's write, else the stage
// that failed.
int16_t OpenAndCheck(moFile& file, unsigned char* header) {
    if (!OpenEventFile(file)) return 1;
    if (file.Read(header, kHeaderSize) != kHeaderSize) {
        OutError("ERROR! can't read %u bytes from %s\n", static_cast<unsigned>(kHeaderSize),
                 Shown(MessageName(file)).c_str());
        return 2;
    }
    if (!IsEventHeader(header)) {
        OutError("ERROR! not an event.fd file or broken: %s\n", Shown(MessageName(file)).c_str());
        return 3;
    }
    if (file.Seek(0, 0) != 0) return 4;
    return 0;
}

// The line of a file whose header has been checked, by the two conditions:
// whether the run writes at all (not in a dry run) and whether the file
// already holds the new time where -u leaves such a file as it is.
void ReportFile(const moFile& file, const unsigned char* header, bool kept) {
    const int oldHour = SignedByte(header[kHourByte]);
    const int oldMinute = SignedByte(header[kMinuteByte]);
    const Shown path(MessageName(file));
    if (kept)
        OutPrint(DryRun ? "would keep @-event at %02d:%02d in %s\n"
                        : "keeping @-event at %02d:%02d in %s\n",
                 oldHour, oldMinute, path.c_str());
    else
        OutPrint(DryRun ? "would change @-event from %02d:%02d to %02d:%02d in %s\n"
                        : "changing @-event from %02d:%02d to %02d:%02d in %s\n",
                 oldHour, oldMinute, NewHour, NewMinute, path.c_str());
}

// The new time written into the checked header, from its start: 0, or 5
// when the write failed.
int16_t WriteHeader(moFile& file, unsigned char* header) {
    unsigned char old[kHeaderSize];
    std::memcpy(old, header, kHeaderSize);
    header[kHourByte] = NewHour;
    header[kMinuteByte] = NewMinute;
    const int written = file.Write(header, kHeaderSize);
    if (written == kHeaderSize) return 0;
    if (written > 0) PutBackOldHeader(file, old);
    return 5;
}

// The stages from open to close; the first failing one gives the result.
// A dry run, and with -u a file that already holds the new time, go through
// every stage but the write: the file is closed unwritten, so its bytes and
// times stay. The line is printed before the write, so it shows even when
// the write then fails; a close that fails is stage 6 in every case.
int16_t PatchFile(moFile& file) {
    unsigned char header[kHeaderSize];
    if (const int16_t stage = OpenAndCheck(file, header)) return stage;
    const bool kept =
        KeepUnchanged && header[kHourByte] == NewHour && header[kMinuteByte] == NewMinute;
    ReportFile(file, header, kept);
    if (!DryRun && !kept)
        if (const int16_t stage = WriteHeader(file, header)) return stage;
    if (file.Close() == -1) return 6;
    return 0;
}

}  // namespace

int16_t PatchEventFile(const char* name) {
    // The allocator never hands back null: a failure ends the run first.
    moFile* file = new moFile(name, 512);
    const int16_t result = PatchFile(*file);
    delete file;
    return result;
}
