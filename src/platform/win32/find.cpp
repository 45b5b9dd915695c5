// The directory search of the Win32 half, under the portable find-first and
// find-next (platform/find.cpp), on the run-time library's _findfirst64 and
// _findnext64. The system matches the wild cards, with its DOS rules ("*.*"
// is every name).
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace native {
namespace {

struct FindHandle {
    intptr_t handle;
    struct __finddata64_t entry;  // the one found last
};

void Describe(FindHandle* search, Found* entry) {
    const struct __finddata64_t& e = search->entry;
    entry->name = e.name;
    entry->attrib = static_cast<uint8_t>(e.attrib & 0x3F);
    entry->size = e.size;
    __time64_t t = e.time_write;
    entry->hasTime = _localtime64_s(&entry->mtime, &t) == 0;
}

}  // namespace

int search_first(const char* pattern, void** handle, Found* entry) {
    auto* search = static_cast<FindHandle*>(os.malloc(sizeof(FindHandle)));
    if (search == nullptr) return fail(ENOMEM);
    LibraryCall call;
    search->handle = os._findfirst64(pattern, &search->entry);
    if (search->handle == -1) {
        int result = fail_system(ENOENT);
        std::free(search);
        return result;
    }
    Describe(search, entry);
    *handle = search;
    return 0;
}

int search_next(void* handle, Found* entry) {
    auto* search = static_cast<FindHandle*>(handle);
    LibraryCall call;
    if (os._findnext64(search->handle, &search->entry) != 0) return fail_system(ENOENT);
    Describe(search, entry);
    return 0;
}

void search_end(void* handle) {
    auto* search = static_cast<FindHandle*>(handle);
    os._findclose(search->handle);
    std::free(search);
}

}  // namespace native
}  // namespace dos
