// The table of the DOS services and the errno-to-DOS error mapping, the same
// for both halves of the platform layer.
//
// Both tables hold plain function addresses, so they are constant-initialised
// and valid while other units' static constructors run.
#include "platform/services.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/dos.h"

namespace dos {

int doserrno = 0;

namespace {

constexpr Services kServiceDefaults = {
#define TORNAVEL_SERVICE_DEFAULT(name, result, params, args) service::name,
    TORNAVEL_DOS_SERVICES(TORNAVEL_SERVICE_DEFAULT)
#undef TORNAVEL_SERVICE_DEFAULT
};

struct ErrorMap {
    int err;
    int dos;
};

// DOS error numbers: 1 invalid function, 2 file not found, 3 path not found,
// 4 too many open files, 5 access denied, 6 invalid handle, 8 not enough
// memory, 17 not the same device, 21 not ready, 31 general failure, 32
// sharing violation, 33 lock violation, 36 sharing buffer exceeded, 39 disk
// full, 80 file exists, 87 invalid parameter. Some errno values exist only on
// some systems.
constexpr ErrorMap kErrorMap[] = {
    {ENOENT, 2},   {ENOTDIR, 3},    {ENAMETOOLONG, 3}, {EMFILE, 4},    {ENFILE, 4},  {EACCES, 5},
    {EPERM, 5},    {EROFS, 5},      {EISDIR, 5},       {ENOTEMPTY, 5}, {EBADF, 6},   {ENOMEM, 8},
    {EXDEV, 17},   {ENXIO, 21},     {ENODEV, 21},      {EAGAIN, 21},   {EIO, 31},    {EBUSY, 32},
    {EDEADLK, 33}, {ENOLCK, 36},    {ENOSPC, 39},      {EFBIG, 39},    {EEXIST, 80}, {EINVAL, 87},
    {ERANGE, 87},  {EOVERFLOW, 87}, {ESPIPE, 87},      {ENOSYS, 1},    {ENOTTY, 1},
#ifdef ELOOP
    {ELOOP, 3},
#endif
#ifdef ETXTBSY
    {ETXTBSY, 32},
#endif
#ifdef EDQUOT
    {EDQUOT, 39},
#endif
};

// The DOS number of an errno value that the table does not name.
constexpr int kDosGeneralFailure = 31;

}  // namespace

Services services = kServiceDefaults;
const Services services_default = kServiceDefaults;

ServiceCall service_call(const char* name) {
    if (name == nullptr) return nullptr;
#define TORNAVEL_SERVICE_GET(entry, result, params, args) \
    if (std::strcmp(name, #entry) == 0) return reinterpret_cast<ServiceCall>(services.entry);
    TORNAVEL_DOS_SERVICES(TORNAVEL_SERVICE_GET)
#undef TORNAVEL_SERVICE_GET
    return nullptr;
}

int set_service_call(const char* name, ServiceCall call) {
    if (name == nullptr) return -1;
#define TORNAVEL_SERVICE_SET(entry, result, params, args)                                   \
    if (std::strcmp(name, #entry) == 0) {                                                   \
        services.entry = call != nullptr ? reinterpret_cast<decltype(services.entry)>(call) \
                                         : services_default.entry;                          \
        return 0;                                                                           \
    }
    TORNAVEL_DOS_SERVICES(TORNAVEL_SERVICE_SET)
#undef TORNAVEL_SERVICE_SET
    return -1;
}

const char* next_service_call(const char* name) {
    static const char* const kNames[] = {
#define TORNAVEL_SERVICE_NAME(entry, result, params, args) #entry,
        TORNAVEL_DOS_SERVICES(TORNAVEL_SERVICE_NAME)
#undef TORNAVEL_SERVICE_NAME
    };
    constexpr size_t kCount = sizeof kNames / sizeof kNames[0];
    if (name == nullptr) return kNames[0];
    for (size_t i = 0; i + 1 < kCount; ++i)
        if (std::strcmp(name, kNames[i]) == 0) return kNames[i + 1];
    return nullptr;
}

int dos_error_for(int err) {
    if (err == 0) return 0;
    for (const ErrorMap& row : kErrorMap) {
        if (row.err == err) return row.dos;
    }
    return kDosGeneralFailure;
}

void set_error(int err) {
    errno = err;
    doserrno = dos_error_for(err);
}

int service::fail(int err) {
    set_error(err);
    return -1;
}

int service::open_flags(unsigned oflag, const OpenFlagValues& v) {
    int flags = v.always;
    if (oflag & kOpenRdWr) {
        flags |= v.readWrite;
    } else if (oflag & kOpenWrOnly) {
        flags |= v.writeOnly;
    } else {
        flags |= v.readOnly;
    }
    if (oflag & kOpenAppend) flags |= v.append;
    if (oflag & kOpenCreate) flags |= v.create;
    if (oflag & kOpenTrunc) flags |= v.truncate;
    if (oflag & kOpenExcl) flags |= v.exclusive;
    flags |= (oflag & kOpenBinary) ? v.binary : v.text;
    return flags;
}

int service::no_more_files() {
    errno = ENOENT;
    doserrno = kDosErrNoMoreFiles;
    return -1;
}

namespace {
bool Fits32(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}
}  // namespace

int service::store_stat(int64_t size, int64_t atime, int64_t mtime, int64_t ctime, uint16_t attrib,
                        Stat* rec) {
    if (size > INT32_MAX || !Fits32(atime) || !Fits32(mtime) || !Fits32(ctime)) {
        set_error(EOVERFLOW);
        return -1;
    }
    rec->size = static_cast<int32_t>(size);
    rec->atime = static_cast<int32_t>(atime);
    rec->mtime = static_cast<int32_t>(mtime);
    rec->ctime = static_cast<int32_t>(ctime);
    rec->attrib = attrib;
    return 0;
}

void service::store_found(const char* name, uint8_t attrib, int64_t size, const struct tm* mtime,
                          FindData* rec) {
    rec->attrib = attrib;
    if (mtime == nullptr || mtime->tm_year < 80) {
        rec->wr_date = (1 << 5) | 1;  // 1 January 1980
        rec->wr_time = 0;
    } else {
        int year = mtime->tm_year > 80 + 127 ? 127 : mtime->tm_year - 80;
        rec->wr_date = static_cast<uint16_t>(year << 9 | (mtime->tm_mon + 1) << 5 | mtime->tm_mday);
        rec->wr_time =
            static_cast<uint16_t>(mtime->tm_hour << 11 | mtime->tm_min << 5 | mtime->tm_sec / 2);
    }
    rec->size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    size_t n = std::strlen(name);
    if (n > sizeof rec->name - 1) n = sizeof rec->name - 1;
    std::memcpy(rec->name, name, n);
    rec->name[n] = '\0';
}

}  // namespace dos
