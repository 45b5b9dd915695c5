// The table of the system's own calls, built from the one list of entries
// in platform/primitives.h with the functions each half defines, and found
// by name.
#include "platform/primitives.h"

#include <cstring>

namespace dos {
namespace {

// Constant-initialised, so the table is valid while other units' static
// constructors run (the stopwatch reads the clock there).
constexpr OsCalls kSystem = {
#define TORNAVEL_OS_ENTRY(name, result, params, args) system::name,
    TORNAVEL_OS_CALLS(TORNAVEL_OS_ENTRY)
#undef TORNAVEL_OS_ENTRY
};

}  // namespace

OsCalls os = kSystem;
const OsCalls os_default = kSystem;

OsCall os_call(const char* name) {
    if (name == nullptr) return nullptr;
#define TORNAVEL_OS_GET(entry, result, params, args) \
    if (std::strcmp(name, #entry) == 0) return reinterpret_cast<OsCall>(os.entry);
    TORNAVEL_OS_CALLS(TORNAVEL_OS_GET)
#undef TORNAVEL_OS_GET
    return nullptr;
}

int set_os_call(const char* name, OsCall call) {
    if (name == nullptr) return -1;
#define TORNAVEL_OS_SET(entry, result, params, args)                                         \
    if (std::strcmp(name, #entry) == 0) {                                                    \
        os.entry =                                                                           \
            call != nullptr ? reinterpret_cast<decltype(os.entry)>(call) : os_default.entry; \
        return 0;                                                                            \
    }
    TORNAVEL_OS_CALLS(TORNAVEL_OS_SET)
#undef TORNAVEL_OS_SET
    return -1;
}

const char* next_os_call(const char* name) {
    static const char* const kNames[] = {
#define TORNAVEL_OS_NAME(entry, result, params, args) #entry,
        TORNAVEL_OS_CALLS(TORNAVEL_OS_NAME)
#undef TORNAVEL_OS_NAME
    };
    constexpr size_t kCount = sizeof kNames / sizeof kNames[0];
    if (name == nullptr) return kNames[0];
    for (size_t i = 0; i + 1 < kCount; ++i)
        if (std::strcmp(name, kNames[i]) == 0) return kNames[i + 1];
    return nullptr;
}

}  // namespace dos
