// The local time zone for the POSIX half. The C library reads the zone that
// TZ names and, when it cannot, falls back to UTC without a word; so before
// the values "dst" and "utc" trust it, the zone is checked here as the
// library would read it: a zone file (TZ's text, after a leading ':', as an
// absolute path or below TZDIR, else /usr/share/zoneinfo) that begins with
// the TZif magic, or else a POSIX TZ string. Without TZ the zone is
// /etc/localtime, named by its link below the zoneinfo folder or by
// /etc/timezone. Nothing here, nor the library after tzset, opens a file for
// the zone that is not a regular one: a FIFO would make the library wait for
// ever, a terminal could become the process's controlling one.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "platform/posix/posix.h"
#include "platform/primitives.h"

namespace dos {

namespace {

constexpr char kZoneDir[] = "/usr/share/zoneinfo";
constexpr char kLocalTime[] = "/etc/localtime";
constexpr char kTimezone[] = "/etc/timezone";
// The files the library reads for an empty TZ and for summer time without
// a rule.
constexpr char kUniversal[] = "Universal";
constexpr char kPosixRules[] = "posixrules";
// What the process's TZ becomes when the zone it names is not a regular file:
// an entry of the environment that putenv takes as it is, so that putting
// it there needs no memory where TZ is set.
char safeTzEntry[] = "TZ=UTC0";
constexpr char kUtcName[] = "UTC";
constexpr char kUnnamed[] = "local time";
constexpr char kMagic[] = "TZif";
constexpr size_t kMagicSize = 4;
// The first line of /etc/timezone that is taken as the zone's name.
constexpr size_t kTimezoneLine = 255;

// ---------------------------------------------------------------------------
// The zone files

// The file the library reads for the zone text `text` (TZ without its
// leading ':'): an absolute path as it is, else the path below TZDIR or the
// zoneinfo folder. False when the path would be too long to open.
bool ZoneFilePath(const char* text, char (&path)[PATH_MAX]) {
    if (text[0] == '/') {
        if (std::strlen(text) >= sizeof path) return false;
        std::strcpy(path, text);
        return true;
    }
    const char* dir = std::getenv("TZDIR");
    if (dir == nullptr || *dir == '\0') dir = kZoneDir;
    const int n = std::snprintf(path, sizeof path, "%s/%s", dir, text);
    return n > 0 && static_cast<size_t>(n) < sizeof path;
}

// What a file of the zone's is, by its status, links followed, found
// without opening it: null for a regular file or none at all, else its kind
// ("a FIFO").
const char* OtherKind(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something other than a regular file";
}

const char* KindOfPath(const char* path) {
    struct stat st;
    if (os.fstatat(AT_FDCWD, path, &st, 0) != 0) return nullptr;
    return OtherKind(st.st_mode);
}

// A zone file as the library would find it.
struct ZoneFile {
    enum Result { kZone, kMissing, kNotZone, kUnreadable, kNotRegular } result;
    int err;           // kUnreadable: why
    const char* kind;  // kNotRegular: what it is
};

bool IsMissing(int err) {
    return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP;
}

ssize_t ReadRetrying(int fd, void* buf, size_t n) {
    ssize_t got;
    do {
        got = os.read(fd, buf, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Opens `path` for reading without waiting (a FIFO put there meanwhile does
// not block) and without taking a terminal: the handle when it is a regular
// file, else -1 with `file` saying why.
int OpenRegular(const char* path, ZoneFile* file) {
    const int fd = os.open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        *file = {IsMissing(errno) ? ZoneFile::kMissing : ZoneFile::kUnreadable, errno, nullptr};
        return -1;
    }
    struct stat st;
    if (os.fstat(fd, &st) != 0) {
        *file = {ZoneFile::kUnreadable, errno, nullptr};
    } else if (const char* kind = OtherKind(st.st_mode)) {
        *file = {ZoneFile::kNotRegular, 0, kind};
    } else {
        return fd;
    }
    os.close(fd);
    return -1;
}

// Whether `path` is a zone file: a regular file that begins with the magic.
ZoneFile ReadZoneFile(const char* path) {
    ZoneFile file{ZoneFile::kZone, 0, nullptr};
    const int fd = OpenRegular(path, &file);
    if (fd < 0) return file;
    char magic[kMagicSize];
    const ssize_t got = ReadRetrying(fd, magic, sizeof magic);
    if (got < 0) {
        file = {ZoneFile::kUnreadable, errno, nullptr};
    } else if (static_cast<size_t>(got) != kMagicSize ||
               std::memcmp(magic, kMagic, kMagicSize) != 0) {
        file = {ZoneFile::kNotZone, 0, nullptr};
    }
    os.close(fd);
    return file;
}

// ---------------------------------------------------------------------------
// The POSIX TZ string: std offset [dst [offset] [,start[/time],end[/time]]]

enum class TzForm { kValid, kSummerWithoutRule, kInvalid };

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A zone's abbreviation: three letters or more, or three or more letters,
// digits and signs between '<' and '>'.
bool TakeAbbreviation(const char** p) {
    const char* s = *p;
    size_t n = 0;
    if (*s == '<') {
        ++s;
        while (IsLetter(s[n]) || IsDigit(s[n]) || s[n] == '+' || s[n] == '-') ++n;
        if (s[n] != '>' || n < 3) return false;
        *p = s + n + 1;
        return true;
    }
    while (IsLetter(s[n])) ++n;
    if (n < 3) return false;
    *p = s + n;
    return true;
}

// A decimal number of one to `digits` digits, at most `limit`.
bool TakeNumber(const char** p, int digits, int limit, int* value = nullptr) {
    int v = 0;
    int n = 0;
    for (; n < digits && IsDigit((*p)[n]); ++n) v = v * 10 + ((*p)[n] - '0');
    if (n == 0 || IsDigit((*p)[n]) || v > limit) return false;
    *p += n;
    if (value) *value = v;
    return true;
}

// [+-]hh[:mm[:ss]], the hours at most `hours`.
bool TakeClock(const char** p, int hourDigits, int hours) {
    if (**p == '+' || **p == '-') ++*p;
    if (!TakeNumber(p, hourDigits, hours)) return false;
    for (int part = 0; part < 2 && **p == ':'; ++part) {
        ++*p;
        if (!TakeNumber(p, 2, 59)) return false;
    }
    return true;
}

// An offset from UTC: hours 0 to 24.
bool TakeOffset(const char** p) {
    return TakeClock(p, 2, 24);
}

// The day of a rule: Jn (1-365, no leap day), n (0-365), or Mm.w.d (month,
// week 1-5 where 5 is the last, weekday 0-6 from Sunday); then the time of
// day, whose hours may run from -167 to 167 as the zone files' own strings
// have them.
bool TakeRule(const char** p) {
    int value = 0;
    if (**p == 'J') {
        ++*p;
        if (!TakeNumber(p, 3, 365, &value) || value < 1) return false;
    } else if (**p == 'M') {
        ++*p;
        if (!TakeNumber(p, 2, 12, &value) || value < 1) return false;
        if (*(*p)++ != '.' || !TakeNumber(p, 1, 5, &value) || value < 1) return false;
        if (*(*p)++ != '.' || !TakeNumber(p, 1, 6)) return false;
    } else if (!TakeNumber(p, 3, 365)) {
        return false;
    }
    if (**p != '/') return true;
    ++*p;
    return TakeClock(p, 3, 167);
}

TzForm PosixForm(const char* text) {
    const char* p = text;
    if (!TakeAbbreviation(&p) || !TakeOffset(&p)) return TzForm::kInvalid;
    if (*p == '\0') return TzForm::kValid;
    if (!TakeAbbreviation(&p)) return TzForm::kInvalid;
    if (*p != '\0' && *p != ',' && !TakeOffset(&p)) return TzForm::kInvalid;
    if (*p == '\0') return TzForm::kSummerWithoutRule;
    if (*p++ != ',' || !TakeRule(&p)) return TzForm::kInvalid;
    if (*p++ != ',' || !TakeRule(&p)) return TzForm::kInvalid;
    return *p == '\0' ? TzForm::kValid : TzForm::kInvalid;
}

// ---------------------------------------------------------------------------
// What tzset found and what local_zone read

struct State {
    // The kind of the file that tzset kept from the library, or null, and
    // whether that file is the one TZ names (else the rules of posixrules).
    const char* otherKind = nullptr;
    bool named = false;
    // What tzset put in TZ's place (the environment's own text), or null.
    const char* replacement = nullptr;
    // Whether TZ was set then, and its text.
    bool hadTz = false;
    char keptTz[PATH_MAX] = {};
    // local_zone has read the zone since the last tzset.
    bool read = false;
    Zone zone{};
    char name[PATH_MAX] = {};
    char problem[160] = {};
};
// Constant-initialised: no code runs for it before main.
State state;

// The kind of the file the library would open for the TZ text `tz` (null:
// TZ not set) when that file is there and is not a regular file, else null;
// `named` tells whether it is the file that TZ names. Where the text is
// summer time without a rule the library reads the rules of posixrules too.
const char* UnsafeKind(const char* tz, bool* named) {
    *named = true;
    if (tz == nullptr) return KindOfPath(kLocalTime);
    const char* text = *tz == '\0' ? kUniversal : tz + (*tz == ':');
    if (*text == '\0') return nullptr;
    char path[PATH_MAX];
    if (ZoneFilePath(text, path))
        if (const char* kind = KindOfPath(path)) return kind;
    if (PosixForm(text) != TzForm::kSummerWithoutRule || !ZoneFilePath(kPosixRules, path))
        return nullptr;
    *named = false;
    return KindOfPath(path);
}

// The problem of the zone: the three parts in a row.
void SetProblem(const char* text, const char* detail = "", const char* after = "") {
    std::snprintf(state.problem, sizeof state.problem, "%s%s%s", text, detail, after);
    state.zone.problem = state.problem;
}

// The name below the zoneinfo folder in /etc/localtime's link, or null.
const char* LinkedZoneName() {
    const ssize_t n = os.readlink(kLocalTime, state.name, sizeof state.name - 1);
    if (n <= 0) return nullptr;
    state.name[n] = '\0';
    const char* name = nullptr;
    for (const char* at = std::strstr(state.name, "zoneinfo/"); at != nullptr;
         at = std::strstr(at + 1, "zoneinfo/"))
        if (at == state.name || at[-1] == '/') name = at + std::strlen("zoneinfo/");
    return name != nullptr && *name != '\0' ? name : nullptr;
}

// The first line of /etc/timezone, or null.
const char* TimezoneFileName() {
    ZoneFile file{};
    const int fd = OpenRegular(kTimezone, &file);
    if (fd < 0) return nullptr;
    const ssize_t got = ReadRetrying(fd, state.name, kTimezoneLine);
    os.close(fd);
    if (got <= 0) return nullptr;
    state.name[got] = '\0';
    state.name[std::strcspn(state.name, "\r\n")] = '\0';
    return state.name[0] != '\0' ? state.name : nullptr;
}

// Without TZ: the zone of /etc/localtime, or UTC where there is none, as
// the library takes it.
void ReadSystemZone(Zone* zone) {
    const ZoneFile file = ReadZoneFile(kLocalTime);
    zone->name = kUnnamed;
    zone->subject = kLocalTime;
    switch (file.result) {
        case ZoneFile::kMissing:
            zone->name = kUtcName;
            return;
        case ZoneFile::kZone:
            break;
        case ZoneFile::kNotZone:
            SetProblem("is not a zone file");
            return;
        case ZoneFile::kUnreadable:
            SetProblem("cannot be read (", std::strerror(file.err), ")");
            return;
        case ZoneFile::kNotRegular:
            SetProblem("is ", file.kind, ", not a regular file");
            return;
    }
    const char* name = LinkedZoneName();
    if (name == nullptr) name = TimezoneFileName();
    if (name != nullptr) zone->name = name;
}

// With TZ set and not empty: a zone file, else a POSIX TZ string.
void ReadTzZone(const char* tz) {
    const char* text = tz + (*tz == ':');
    if (*text == '\0') {
        SetProblem("names no zone file");
        return;
    }
    char path[PATH_MAX];
    ZoneFile file{ZoneFile::kMissing, 0, nullptr};
    if (ZoneFilePath(text, path)) file = ReadZoneFile(path);
    if (file.result == ZoneFile::kZone) return;
    if (file.result == ZoneFile::kNotRegular) {
        SetProblem("names ", file.kind, ", not a regular file");
        return;
    }
    switch (PosixForm(text)) {
        case TzForm::kValid:
            return;
        case TzForm::kSummerWithoutRule:
            SetProblem("names a summer time without the rule of its dates");
            return;
        case TzForm::kInvalid:
            break;
    }
    if (file.result == ZoneFile::kNotZone)
        SetProblem("names a file that is not a zone file");
    else if (file.result == ZoneFile::kUnreadable)
        SetProblem("names a file that cannot be read (", std::strerror(file.err), ")");
    else
        SetProblem("is neither a zone file nor a POSIX TZ string");
}

// The offset of the library's zone at `t`.
bool LocalOffset(int64_t t, int32_t* offset, void*) {
    struct tm tm;
    if (!service::local_time(t, &tm)) return false;
    if (tm.tm_gmtoff < INT32_MIN || tm.tm_gmtoff > INT32_MAX) return false;
    *offset = static_cast<int32_t>(tm.tm_gmtoff);
    return true;
}

}  // namespace

// A zone file that is not a regular file never reaches the library: TZ
// becomes UTC for the process, and the text it had is kept for local_zone.
// A TZ that is still what this call put there stays as the earlier call
// found it.
void service::set_zone() {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr || tz != state.replacement) {
        state.otherKind = UnsafeKind(tz, &state.named);
        state.replacement = nullptr;
        state.read = false;
        if (state.otherKind != nullptr) {
            state.hadTz = tz != nullptr;
            std::snprintf(state.keptTz, sizeof state.keptTz, "%s", tz != nullptr ? tz : "");
            ::putenv(safeTzEntry);
            state.replacement = std::getenv("TZ");
        }
    }
    ::tzset();
}

const Zone& local_zone() {
    service::need_zone();
    if (state.read) return state.zone;
    state.read = true;
    state.zone = Zone{};
    const char* tz =
        state.replacement != nullptr ? (state.hadTz ? state.keptTz : nullptr) : std::getenv("TZ");
    Zone& zone = state.zone;
    zone.tz = tz;
    zone.name = tz;
    if (state.otherKind != nullptr && state.named) {
        if (tz == nullptr) {
            zone.name = kUnnamed;
            zone.subject = kLocalTime;
            SetProblem("is ", state.otherKind, ", not a regular file");
        } else {
            SetProblem("names ", state.otherKind, ", not a regular file");
        }
    } else if (tz == nullptr) {
        ReadSystemZone(&zone);
    } else if (*tz == '\0') {
        zone.name = kUtcName;
    } else {
        ReadTzZone(tz);
    }
    if (zone.problem == nullptr) zone.tz = nullptr;
    return zone;
}

int zone_offsets(int64_t t, ZoneOffsets* out) {
    if (local_zone().problem != nullptr) return service::fail(EINVAL);
    int32_t current = 0;
    if (!LocalOffset(t, &current, nullptr)) return service::fail(EOVERFLOW);
    out->current = current;
    out->standard = service::standard_offset(t, current, LocalOffset, nullptr);
    return 0;
}

}  // namespace dos
