// Directory search (find-first / find-next) as DOS does it, on top of each
// half's search of the system's directory (services.h): hidden and system
// entries and directories are found only when the attribute mask asks for
// them; a found entry goes into the DOS record; the end of the search (or a
// failure) releases the record's state, and every later find-next fails
// with the DOS "no more files" error. A record must start with a null state.
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/services.h"

namespace dos {
namespace service {
namespace {

// What the record's state holds: the half's search and the mask.
struct FindState {
    void* search;
    unsigned mask;
};

// Hidden and system entries and directories need their bit in the mask.
bool Wanted(uint8_t attrib, unsigned mask) {
    return (attrib & ~mask & (kAttrHidden | kAttrSystem | kAttrDir)) == 0;
}

void Store(const Found& entry, FindData* rec) {
    store_found(entry.name, entry.attrib, entry.size, entry.hasTime ? &entry.mtime : nullptr, rec);
}

void Release(FindData* rec) {
    auto* state = static_cast<FindState*>(rec->state);
    if (state == nullptr) return;
    search_end(state->search);
    std::free(state);
    rec->state = nullptr;
}

// Ends the search after its end or a failure: the state is released, the
// search's error stays. Returns -1.
int EndSearch(FindData* rec) {
    int err = errno;
    int code = doserrno;
    Release(rec);
    errno = err;
    doserrno = code;
    return -1;
}

// Hands out `entry` when the mask wants it, else the next entry that it
// wants.
int Deliver(Found& entry, FindData* rec) {
    auto* state = static_cast<FindState*>(rec->state);
    while (!Wanted(entry.attrib, state->mask)) {
        if (search_next(state->search, &entry) != 0) return EndSearch(rec);
    }
    Store(entry, rec);
    return 0;
}

}  // namespace

int findfirst(const char* pattern, unsigned attrib, FindData* rec) {
    Release(rec);
    if (pattern == nullptr || *pattern == '\0') return fail(ENOENT);
    auto* state = static_cast<FindState*>(os.malloc(sizeof(FindState)));
    if (state == nullptr) return fail(ENOMEM);
    Found entry;
    if (search_first(pattern, &state->search, &entry) != 0) {
        std::free(state);
        return -1;
    }
    state->mask = attrib;
    rec->state = state;
    return Deliver(entry, rec);
}

int findnext(FindData* rec) {
    auto* state = static_cast<FindState*>(rec->state);
    if (state == nullptr) return no_more_files();
    Found entry;
    if (search_next(state->search, &entry) != 0) return EndSearch(rec);
    return Deliver(entry, rec);
}

void findclose(FindData* rec) {
    Release(rec);
}

}  // namespace service
}  // namespace dos
