// The local time zone on POSIX: the C library's zone, as TZ names it, at a
// fixed moment, in zones on both sides of Greenwich, with and without summer
// time, with a half-hour shift, and with data that call winter time the
// shifted one (Dublin); TZ checked as the library would read it, so that a
// zone it cannot read is an error instead of a silent UTC; the zone's name;
// and no zone file that is not a regular file ever reaching the library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "support/child.h"
#include "support/os_guard.h"
#include "support/temp_dir.h"
#include "support/tzif.h"

namespace {

constexpr int64_t kJuly15 = 1784116800;                // 2026-07-15 12:00:00 UTC
constexpr int64_t kJanuary15 = 1768478400;             // 2026-01-15 12:00:00 UTC
constexpr int64_t kEuropeSpringsForward = 1774746000;  // 2026-03-29 01:00:00 UTC
constexpr int64_t kNewYear2026 = 1767268800;           // 2026-01-01 12:00:00 UTC
constexpr int64_t kDay = 86400;

const char kZoneInfo[] = "/usr/share/zoneinfo";

// Sets TZ (and TZDIR) for one test and puts the old values back afterwards.
class ZoneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Save("TZ", &tz);
        Save("TZDIR", &tzdir);
        if (::access("/usr/share/zoneinfo/Europe/Dublin", R_OK) != 0)
            GTEST_SKIP() << "no time zone data in /usr/share/zoneinfo (package tzdata)";
    }
    void TearDown() override {
        Restore("TZ", tz);
        Restore("TZDIR", tzdir);
        dos::tzset();
    }
    static void UseZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        dos::tzset();
    }
    static void UseNoTz() {
        ::unsetenv("TZ");
        dos::tzset();
    }
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void Save(const char* name, Saved* saved) {
        const char* v = std::getenv(name);
        saved->set = v != nullptr;
        if (v) saved->value = v;
    }
    static void Restore(const char* name, const Saved& saved) {
        if (saved.set)
            ::setenv(name, saved.value.c_str(), 1);
        else
            ::unsetenv(name);
    }
    Saved tz, tzdir;
};

struct ZoneCase {
    const char* zone;
    int64_t t;
    int32_t current;
    int32_t standard;
};

TEST_F(ZoneTest, CurrentAndStandardOffset) {
    const ZoneCase cases[] = {
        {"Europe/Berlin", kJuly15, 7200, 3600},
        {"Europe/Berlin", kJanuary15, 3600, 3600},
        {"Europe/Berlin", kEuropeSpringsForward - 1, 3600, 3600},
        {"Europe/Berlin", kEuropeSpringsForward, 7200, 3600},
        {"Europe/Dublin", kJuly15, 3600, 0},
        {"Europe/Dublin", kJanuary15, 0, 0},
        {"America/New_York", kJuly15, -14400, -18000},
        {"America/New_York", kJanuary15, -18000, -18000},
        // Summer in January: 11:00 against 10:30 in winter.
        {"Australia/Lord_Howe", kJanuary15, 39600, 37800},
        {"Australia/Lord_Howe", kJuly15, 37800, 37800},
        {"UTC", kJuly15, 0, 0},
        {"Asia/Kolkata", kJuly15, 19800, 19800},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.t));
        UseZone(c.zone);
        dos::ZoneOffsets offsets{-1, -1};
        ASSERT_EQ(dos::zone_offsets(c.t, &offsets), 0);
        EXPECT_EQ(offsets.current, c.current);
        EXPECT_EQ(offsets.standard, c.standard);
    }
}

// On every day of 2026 a zone whose law did not change has its winter
// offset as the standard one, so "dst" gives the shift of its summer time
// and nothing else, as it did when the standard offset was the least of
// the local year.
TEST_F(ZoneTest, EveryDayOf2026HasTheZonesOwnStandardOffset) {
    const struct {
        const char* zone;
        int32_t standard;
    } zones[] = {{"Europe/Berlin", 3600},        {"Europe/Dublin", 0}, {"America/New_York", -18000},
                 {"Australia/Lord_Howe", 37800}, {"UTC", 0},           {"Asia/Kolkata", 19800}};
    for (const auto& z : zones) {
        SCOPED_TRACE(z.zone);
        UseZone(z.zone);
        for (int day = 0; day < 365; ++day) {
            const int64_t t = kNewYear2026 + day * kDay;
            dos::ZoneOffsets offsets{-1, -1};
            ASSERT_EQ(dos::zone_offsets(t, &offsets), 0) << "day " << day;
            const std::time_t tt = static_cast<std::time_t>(t);
            struct tm local {};
            ASSERT_NE(::localtime_r(&tt, &local), nullptr);
            EXPECT_EQ(offsets.current, local.tm_gmtoff) << "day " << day;
            EXPECT_EQ(offsets.standard, z.standard) << "day " << day;
        }
    }
}

// A time that the calendar cannot hold has no local time: the service fails
// and says why instead of making offsets up.
TEST_F(ZoneTest, ATimeBeyondTheCalendarFails) {
    UseZone("Europe/Berlin");
    dos::ZoneOffsets offsets{-1, -1};
    errno = 0;
    EXPECT_EQ(dos::zone_offsets(std::numeric_limits<int64_t>::max(), &offsets), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(offsets.current, -1);
}

const char kNeither[] = "is neither a zone file nor a POSIX TZ string";
const char kSummerWithoutRule[] = "names a summer time without the rule of its dates";

// Expects the zone of TZ `text` to be read, or to fail with `problem`: then
// its offsets fail too, and the record names TZ's text as what is wrong.
void ExpectZone(const char* text, const char* problem) {
    const dos::Zone& zone = dos::local_zone();
    dos::ZoneOffsets offsets{-1, -1};
    if (problem == nullptr) {
        EXPECT_EQ(zone.problem, nullptr) << zone.problem;
        EXPECT_EQ(zone.tz, nullptr);
        EXPECT_EQ(dos::zone_offsets(kJuly15, &offsets), 0);
        return;
    }
    ASSERT_NE(zone.problem, nullptr);
    EXPECT_STREQ(zone.problem, problem);
    ASSERT_NE(zone.tz, nullptr);
    EXPECT_STREQ(zone.tz, text);
    errno = 0;
    EXPECT_EQ(dos::zone_offsets(kJuly15, &offsets), -1);
    EXPECT_EQ(errno, EINVAL);
}

// What a sysop puts in TZ: a zone file is read where it begins with the
// TZif magic, else a POSIX TZ string with its rules; a misspelt name, a
// file of another kind, an offset beyond a day and summer time without its
// dates (which the library would take from posixrules, the United States'
// here) are refused. The zone's name is TZ's text.
TEST_F(ZoneTest, TheTzTextsOfASysop) {
    struct Row {
        const char* tz;
        const char* problem;  // null: the zone is read
        const char* needs;    // a zone file the row needs, or null
    };
    const Row rows[] = {
        {"Europe/Berln", kNeither, nullptr},
        {"America/NewYork", kNeither, nullptr},
        {"Asia/Tokio", kNeither, nullptr},
        {":Europe/Nowhere", kNeither, nullptr},
        {":Europe/Berlin", nullptr, nullptr},
        {"/usr/share/zoneinfo/Europe/Berlin", nullptr, nullptr},
        {"/etc/passwd", "names a file that is not a zone file", nullptr},
        {"XYZ+99", kNeither, nullptr},
        {"CET-1CEST", kSummerWithoutRule, nullptr},
        {"CET-1CEST,M3.5.0,M10.5.0/3", nullptr, nullptr},
        {"EST5EDT", nullptr, "/usr/share/zoneinfo/EST5EDT"},
        {":", "names no zone file", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tz);
        if (row.needs != nullptr && ::access(row.needs, R_OK) != 0) continue;
        UseZone(row.tz);
        ExpectZone(row.tz, row.problem);
        EXPECT_STREQ(dos::local_zone().name, row.tz);
    }
    // An empty TZ is UTC, as the library takes it.
    UseZone("");
    ExpectZone("", nullptr);
    EXPECT_STREQ(dos::local_zone().name, "UTC");
    dos::ZoneOffsets offsets{-1, -1};
    ASSERT_EQ(dos::zone_offsets(kJuly15, &offsets), 0);
    EXPECT_EQ(offsets.current, 0);
}

// The POSIX TZ string as the standard writes it: std offset [dst [offset]
// [,rule,rule]], names of three letters or more or in <...>, offsets of 0
// to 24 hours, rules Jn, n and Mm.w.d with a time of -167 to 167 hours as
// the zone files' own strings have it. Only texts that are no zone file.
TEST_F(ZoneTest, PosixTzStringsAreReadByTheirForm) {
    struct Row {
        const char* tz;
        const char* problem;
    };
    const Row rows[] = {
        {"UTC0", nullptr},
        {"EST5", nullptr},
        {"IST-5:30", nullptr},
        {"XYZ-24", nullptr},
        {"<+0330>-3:30", nullptr},
        {"<-03>3", nullptr},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", nullptr},
        {"IST-2IDT,M3.4.4/26,M10.5.0", nullptr},
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", nullptr},
        {"EST5EDT4,J60/2,J300/2", nullptr},
        {"AAA3BBB,60,300", nullptr},
        {"EST+5EDT,M3.2.0/2:00:00,M11.1.0/2:00:00", nullptr},
        {"CET-1CEST-2", kSummerWithoutRule},
        {"<+01>-1<+02>", kSummerWithoutRule},
        {"XYZ+25", kNeither},
        {"XY5", kNeither},
        {"ESTX", kNeither},
        {"<AB>5", kNeither},
        {"<ABC5", kNeither},
        {"EST5:60", kNeither},
        {"EST5 ", kNeither},
        {"EST5EDT,M3.2.0", kNeither},
        {"EST5EDT,M13.2.0,M11.1.0", kNeither},
        {"EST5EDT,M3.6.0,M11.1.0", kNeither},
        {"EST5EDT,M3.0.0,M11.1.0", kNeither},
        {"EST5EDT,M3.2.7,M11.1.0", kNeither},
        {"EST5EDT,J0,J300", kNeither},
        {"EST5EDT,J366,J300", kNeither},
        {"EST5EDT,M3.2.0/168,M11.1.0", kNeither},
        {"EST5EDT,M3.2.0,M11.1.0x", kNeither},
        {"EST5EDT,M3.2.0,M11.1.0,", kNeither},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tz);
        UseZone(row.tz);
        ExpectZone(row.tz, row.problem);
    }
}

// TZDIR is where the library looks for zone names, and so does the check.
TEST_F(ZoneTest, TzdirIsWhereZoneNamesAreFound) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "My");
    std::filesystem::copy_file(std::string(kZoneInfo) + "/Europe/Berlin", dir.File("My/Zone"));
    ::setenv("TZDIR", dir.path().c_str(), 1);
    UseZone("My/Zone");
    ExpectZone("My/Zone", nullptr);
    dos::ZoneOffsets offsets{-1, -1};
    ASSERT_EQ(dos::zone_offsets(kJuly15, &offsets), 0);
    EXPECT_EQ(offsets.current, 7200);
    EXPECT_EQ(offsets.standard, 3600);
    UseZone("Europe/Berlin");
    ExpectZone("Europe/Berlin", kNeither);
    ::setenv("TZDIR", "", 1);
    UseZone("Europe/Berlin");
    ExpectZone("Europe/Berlin", nullptr);
}

// A FIFO in TZ's place would make the library wait for a writer for ever,
// a device could become the process's terminal: the library never gets to
// open such a file. The local time is UTC instead, and the zone names what
// TZ held; a second tzset finds the same.
TEST_F(ZoneTest, AZoneFileThatIsNoRegularFileNeverReachesTheLibrary) {
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    std::filesystem::create_directories(dir.path() / "Zones" / "Europe");
    const struct {
        std::string tz;
        const char* problem;
    } rows[] = {
        {fifo, "names a FIFO, not a regular file"},
        {":" + fifo, "names a FIFO, not a regular file"},
        {"/dev/null", "names a character device, not a regular file"},
        {dir.File("Zones"), "names a directory, not a regular file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tz);
        for (int call = 0; call < 2; ++call) {
            if (call == 0)
                UseZone(row.tz.c_str());
            else
                dos::tzset();
            EXPECT_STREQ(std::getenv("TZ"), "UTC0");
            ExpectZone(row.tz.c_str(), row.problem);
            EXPECT_STREQ(dos::local_zone().name, row.tz.c_str());
            const std::time_t t = kJuly15;
            struct tm local {};
            ASSERT_NE(::localtime_r(&t, &local), nullptr);
            EXPECT_EQ(local.tm_gmtoff, 0);
        }
    }
    // TZDIR leads there too: a zone name whose file is a directory.
    ::setenv("TZDIR", dir.File("Zones").c_str(), 1);
    UseZone("Europe");
    EXPECT_STREQ(std::getenv("TZ"), "UTC0");
    ExpectZone("Europe", "names a directory, not a regular file");
    // And summer time without a rule, for which the library reads
    // posixrules.
    ASSERT_EQ(::mkfifo((dir.path() / "Zones" / "posixrules").c_str(), 0600), 0);
    UseZone("CET-1CEST");
    EXPECT_STREQ(std::getenv("TZ"), "UTC0");
    ExpectZone("CET-1CEST", kSummerWithoutRule);
}

// The zone read when first needed: after defer_tzset, the first call that
// needs the local time or the zone does the tzset, with its check. A zone
// that is no regular file never reaches the library, whichever call comes
// first: the calendar text of the log's header, or the times of a directory
// search. Each runs in a child, with a time limit: a library that opened
// the FIFO would wait there for ever.
TEST_F(ZoneTest, ADeferredTzsetIsDoneByTheFirstCallThatNeedsTheZone) {
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::string file = dir.Write("event.fd", "x");
    const struct {
        const char* what;
        bool (*first)(const std::string& file);
    } rows[] = {
        {"the calendar text",
         [](const std::string&) {
             return std::strcmp(dos::ctime(kJuly15), "Wed Jul 15 12:00:00 2026\n") == 0;
         }},
        {"a directory search",
         [](const std::string& path) {
             dos::FindData find{};
             const bool found = dos::findfirst(path.c_str(), 0, &find) == 0;
             dos::findclose(&find);
             return found;
         }},
        {"the zone itself",
         [](const std::string&) { return dos::local_zone().problem != nullptr; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ForkedChild child([&](int) {
            ::alarm(10);
            ::setenv("TZ", fifo.c_str(), 1);
            dos::defer_tzset();
            if (!row.first(file)) return 1;
            if (std::strcmp(std::getenv("TZ"), "UTC0") != 0) return 2;
            const dos::Zone& zone = dos::local_zone();
            if (zone.problem == nullptr ||
                std::strcmp(zone.problem, "names a FIFO, not a regular file") != 0)
                return 3;
            return 0;
        });
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_EQ(child.signal(), 0);
    }
    // Each defer_tzset reads TZ anew when the zone is next needed.
    ::setenv("TZ", "Europe/Berlin", 1);
    dos::defer_tzset();
    EXPECT_STREQ(dos::local_zone().name, "Europe/Berlin");
    ::setenv("TZ", "America/New_York", 1);
    dos::defer_tzset();
    EXPECT_STREQ(dos::local_zone().name, "America/New_York");
    dos::ZoneOffsets offsets{-1, -1};
    ASSERT_EQ(dos::zone_offsets(kJuly15, &offsets), 0);
    EXPECT_EQ(offsets.current, -14400);
}

// Without TZ the zone is the system's, named as this machine names it: by
// the link of /etc/localtime below the zoneinfo folder, else by the first
// line of /etc/timezone.
TEST_F(ZoneTest, WithoutTzTheZoneIsNamedByTheMachine) {
    std::string expected = "local time";
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
    const std::string link(target, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t below = link.rfind("zoneinfo/");
    std::ifstream timezone("/etc/timezone");
    std::string line;
    if (::access("/etc/localtime", F_OK) != 0) {
        expected = "UTC";
    } else if (below != std::string::npos && below + 9 < link.size() &&
               (below == 0 || link[below - 1] == '/')) {
        expected = link.substr(below + 9);
    } else if (std::getline(timezone, line) && !line.empty()) {
        expected = line;
    }
    UseNoTz();
    const dos::Zone& zone = dos::local_zone();
    EXPECT_EQ(zone.problem, nullptr) << zone.problem;
    EXPECT_EQ(zone.name, expected);
    dos::ZoneOffsets offsets{-1, -1};
    EXPECT_EQ(dos::zone_offsets(kJuly15, &offsets), 0);
}

// /etc/localtime and /etc/timezone as the system-call table shows them to
// the half: where a name of either leads, or the zone file that cannot be
// read.
const char* localtimeAs = nullptr;  // the file opened for /etc/localtime; null: none
const char* timezoneAs = nullptr;   // likewise for /etc/timezone
const char* linkTarget = nullptr;   // /etc/localtime's link; null: not a link
int openFailure = 0;                // the errno of every other open, or 0

int OpenInstead(const char* path, int flags, mode_t mode) {
    const char* const* instead = nullptr;
    if (std::strcmp(path, "/etc/localtime") == 0) instead = &localtimeAs;
    if (std::strcmp(path, "/etc/timezone") == 0) instead = &timezoneAs;
    if (instead != nullptr) {
        if (*instead == nullptr) {
            errno = ENOENT;
            return -1;
        }
        path = *instead;
    } else if (openFailure != 0) {
        errno = openFailure;
        return -1;
    }
    return dos::os_default.open(path, flags, mode);
}

ssize_t ReadlinkInstead(const char* path, char* buf, size_t size) {
    if (std::strcmp(path, "/etc/localtime") != 0 || linkTarget == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const size_t n = std::min(size, std::strlen(linkTarget));
    std::memcpy(buf, linkTarget, n);
    return static_cast<ssize_t>(n);
}

TEST_F(ZoneTest, TheSystemZonesNameAndFile) {
    TempDir dir;
    const std::string berlin = std::string(kZoneInfo) + "/Europe/Berlin";
    const std::string timezoneFile = dir.Write("timezone", "Asia/Tokyo\nsecond line\n");
    const std::string notAZone = dir.Write("notazone", "# not a zone\n");
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        const char* what;
        const char* localtime;
        const char* link;
        const char* timezone;
        const char* name;
        const char* problem;
    };
    const Row rows[] = {
        {"a relative link", berlin.c_str(), "../usr/share/zoneinfo/Europe/Paris",
         timezoneFile.c_str(), "Europe/Paris", nullptr},
        {"an absolute link", berlin.c_str(), "/usr/share/zoneinfo/America/New_York", nullptr,
         "America/New_York", nullptr},
        {"a link to the folder itself", berlin.c_str(), "/usr/share/zoneinfo/",
         timezoneFile.c_str(), "Asia/Tokyo", nullptr},
        {"a copy, named by /etc/timezone", berlin.c_str(), nullptr, timezoneFile.c_str(),
         "Asia/Tokyo", nullptr},
        {"a copy without /etc/timezone", berlin.c_str(), nullptr, nullptr, "local time", nullptr},
        {"an /etc/timezone that is a FIFO", berlin.c_str(), nullptr, fifo.c_str(), "local time",
         nullptr},
        {"no /etc/localtime: UTC", nullptr, nullptr, timezoneFile.c_str(), "UTC", nullptr},
        {"an /etc/localtime that is no zone file", notAZone.c_str(), nullptr, timezoneFile.c_str(),
         "local time", "is not a zone file"},
    };
    OsGuard guard;
    dos::os.open = OpenInstead;
    dos::os.readlink = ReadlinkInstead;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        localtimeAs = row.localtime;
        linkTarget = row.link;
        timezoneAs = row.timezone;
        UseNoTz();
        const dos::Zone& zone = dos::local_zone();
        EXPECT_STREQ(zone.name, row.name);
        EXPECT_EQ(zone.tz, nullptr);
        if (row.problem == nullptr) {
            EXPECT_EQ(zone.problem, nullptr) << zone.problem;
        } else {
            ASSERT_NE(zone.problem, nullptr);
            EXPECT_STREQ(zone.problem, row.problem);
            EXPECT_STREQ(zone.subject, "/etc/localtime");
        }
    }
    // A zone file that cannot be read, with a text that is no POSIX string
    // either.
    openFailure = EACCES;
    UseZone("Europe/Berlin");
    dos::local_zone();
    openFailure = 0;
    ExpectZone("Europe/Berlin", "names a file that cannot be read (Permission denied)");
}

// An offset as large as a zone file can hold, west: the service gives it
// as it is, for the caller to see that it is no time of day.
TEST_F(ZoneTest, AZoneFileWithTheLargestOffsetGivesIt) {
    TempDir dir;
    const std::string path = dir.Write("crafted", TzifWithOneOffset(INT32_MIN));
    UseZone(path.c_str());
    ExpectZone(path.c_str(), nullptr);
    dos::ZoneOffsets offsets{-1, -1};
    ASSERT_EQ(dos::zone_offsets(kJuly15, &offsets), 0);
    EXPECT_EQ(offsets.current, INT32_MIN);
    EXPECT_EQ(offsets.standard, INT32_MIN);
}

}  // namespace
