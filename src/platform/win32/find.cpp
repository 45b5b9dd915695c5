// The directory search of the Win32 half, under the portable find-first and
// find-next (platform/find.cpp), on the run-time library's _wfindfirst64 and
// _wfindnext64. The system matches the wild cards, with its DOS rules ("*.*"
// is every name). The pattern goes to the system in UTF-16; the names found
// come back in UTF-8.
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace service {
namespace {

// A name of the system's record in UTF-8: up to three bytes for each of its
// UTF-16 units.
constexpr size_t kNameBytes = sizeof(_wfinddata64_t::name) / sizeof(wchar_t) * 3 + 1;

struct FindHandle {
    intptr_t handle;
    struct _wfinddata64_t entry;  // the one found last
    char name[kNameBytes];        // its name in UTF-8
};

void Describe(FindHandle* search, Found* entry) {
    const struct _wfinddata64_t& e = search->entry;
    std::string name = narrow(e.name);
    size_t n = name.size() < kNameBytes ? name.size() : kNameBytes - 1;
    std::memcpy(search->name, name.data(), n);
    search->name[n] = '\0';
    entry->name = search->name;
    entry->attrib = static_cast<uint8_t>(e.attrib & 0x3F);
    entry->size = e.size;
    entry->hasTime = local_time(static_cast<int64_t>(e.time_write), &entry->mtime);
}

}  // namespace

int search_first(const char* pattern, void** handle, Found* entry) {
    WideText wide(pattern);
    if (!wide.ok()) return fail_unnamed();
    auto* search = static_cast<FindHandle*>(os.malloc(sizeof(FindHandle)));
    if (search == nullptr) return fail(ENOMEM);
    LibraryCall call;
    search->handle = os._wfindfirst64(wide.get(), &search->entry);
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
    if (os._wfindnext64(search->handle, &search->entry) != 0) return fail_system(ENOENT);
    Describe(search, entry);
    return 0;
}

void search_end(void* handle) {
    auto* search = static_cast<FindHandle*>(handle);
    os._findclose(search->handle);
    std::free(search);
}

}  // namespace service
}  // namespace dos
