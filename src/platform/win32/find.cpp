// Directory search (find-first / find-next) of the Win32 half, on the
// run-time library's _findfirst/_findnext. The system matches the wild cards
// (with its DOS rules: "*.*" is every name). Hidden and system entries and
// directories are reported only when the attribute mask asks for them, as
// DOS does.
//
// The record's state owns the library's search handle; exhaustion and
// findclose release it. A record must start with a null state.
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "platform/win32/win32.h"

namespace dos {
namespace native {
namespace {

constexpr int kDosErrNoMoreFiles = 18;

struct FindState {
    intptr_t handle;
    unsigned attrib;
};

// Hidden and system entries and directories need their bit in the mask.
bool Wanted(unsigned attrib, unsigned mask) {
    return (attrib & ~mask & (kAttrHidden | kAttrSystem | kAttrDir)) == 0;
}

int NoMoreFiles() {
    errno = ENOENT;
    doserrno = kDosErrNoMoreFiles;
    return -1;
}

void Fill(const struct __finddata64_t& entry, FindData* rec) {
    struct tm tm;
    __time64_t t = entry.time_write;
    const struct tm* local = _localtime64_s(&tm, &t) == 0 ? &tm : nullptr;
    store_found(entry.name, static_cast<uint8_t>(entry.attrib & 0x3F), entry.size, local, rec);
}

void Release(FindData* rec) {
    auto* state = static_cast<FindState*>(rec->state);
    if (state == nullptr) return;
    if (state->handle != -1) _findclose(state->handle);
    std::free(state);
    rec->state = nullptr;
}

// Ends the search after a failing library call: its error stays, the state
// is released.
int EndSearch(FindData* rec) {
    int result = fail_runtime();
    int err = errno;
    int code = doserrno;
    Release(rec);
    errno = err;
    doserrno = code;
    return result;
}

// Hands out `entry` when the mask wants it, else the next entry that it
// wants; at the end of the search the state is released and the call fails.
int Deliver(struct __finddata64_t& entry, FindData* rec) {
    auto* state = static_cast<FindState*>(rec->state);
    for (;;) {
        if (Wanted(entry.attrib, state->attrib)) {
            Fill(entry, rec);
            return 0;
        }
        LibraryCall call;
        if (_findnext64(state->handle, &entry) != 0) return EndSearch(rec);
    }
}

}  // namespace

int findfirst(const char* pattern, unsigned attrib, FindData* rec) {
    Release(rec);
    if (pattern == nullptr || *pattern == '\0') return fail(ENOENT);
    auto* state = static_cast<FindState*>(std::malloc(sizeof(FindState)));
    if (state == nullptr) return fail(ENOMEM);
    struct __finddata64_t entry;
    LibraryCall call;
    state->handle = _findfirst64(pattern, &entry);
    if (state->handle == -1) {
        int result = fail_runtime();
        std::free(state);
        return result;
    }
    state->attrib = attrib;
    rec->state = state;
    return Deliver(entry, rec);
}

int findnext(FindData* rec) {
    auto* state = static_cast<FindState*>(rec->state);
    if (state == nullptr) return NoMoreFiles();
    struct __finddata64_t entry;
    LibraryCall call;
    if (_findnext64(state->handle, &entry) != 0) return EndSearch(rec);
    return Deliver(entry, rec);
}

void findclose(FindData* rec) {
    Release(rec);
}

}  // namespace native
}  // namespace dos
