// The values dst and utc end to end, where sysops deploy them: a zone that
// cannot be read is an error with its reason, exit 123 and no event file
// opened; the run names the zone and offsets it used, on standard output
// and in the log, before the first file; a zone file that is not a regular
// file never hangs the run.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "support/compat.h"
#include "support/tzif.h"
#include "support/windows_zone_texts.h"

namespace {

using cli::EventBytes;
using cli::Tornavel;

const char kZoneError[] = "Error: can't read the local time zone for start time argument: ";

// The first line of a text.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n') + 1);
}

class Zones : public cli::InTempDir {
  protected:
    void SetUp() override { dir.Write("event.fd", EventBytes(6, 0)); }
    // A run with TZ set to `tz`.
    cli::Result WithTz(const std::string& tz, const std::vector<std::string>& args) const {
        RunOptions options;
        options.cwd = Cwd();
        options.env = {"TZ=" + tz};
        options.timeoutSeconds = 30;
        return Tornavel(args, options);
    }
    // The zone error of `word`, the reason line and the empty line, as the
    // error console and the log get them.
    static std::string ZoneError(const std::string& word, const std::string& why) {
        return kZoneError + word + "\n  " + why + "\n\n";
    }
    // Expects the run of `tz` with a zone word to fail before any file:
    // the named file does not exist, and an open would report it.
    void ExpectRefused(const std::string& tz, const std::string& why) {
        SCOPED_TRACE(tz);
        const auto r = WithTz(tz, {"-lrun.log", "dst", "missing.fd"});
        EXPECT_EQ(r.exitCode, 123);
        EXPECT_EQ(r.err.rfind(ZoneError("dst", why), 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("Open-F"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("Usage:"), std::string::npos);
        const std::string log = dir.ReadText("run.log");
        EXPECT_NE(log.find(ZoneError("dst", why)), std::string::npos) << log;
        EXPECT_EQ(log.find("dst is"), std::string::npos) << log;
        std::filesystem::remove(Path("run.log"));
    }
};

#ifndef _WIN32
const char kNeither[] = "is neither a zone file nor a POSIX TZ string)";

bool HaveZoneData() {
    return ::access("/usr/share/zoneinfo/Europe/Berlin", R_OK) == 0;
}

// What a sysop writes in TZ: misspelt zone names, the ':' form, a path to a
// file that is no zone file, an offset beyond a day and summer time without
// its dates are refused, and say why; zone files, rule strings and an
// empty TZ are read, and the run names them.
TEST_F(Zones, TheTzTextsOfASysop) {
    if (!HaveZoneData()) GTEST_SKIP() << "no time zone data (package tzdata)";
    const struct {
        const char* tz;
        const char* why;
    } refused[] = {
        {"Europe/Berln", "(TZ \"Europe/Berln\" is neither a zone file nor a POSIX TZ string)"},
        {"America/NewYork",
         "(TZ \"America/NewYork\" is neither a zone file nor a POSIX TZ string)"},
        {"Asia/Tokio", "(TZ \"Asia/Tokio\" is neither a zone file nor a POSIX TZ string)"},
        {":Europe/Nowhere",
         "(TZ \":Europe/Nowhere\" is neither a zone file nor a POSIX TZ string)"},
        {"/etc/passwd", "(TZ \"/etc/passwd\" names a file that is not a zone file)"},
        {"XYZ+99", "(TZ \"XYZ+99\" is neither a zone file nor a POSIX TZ string)"},
        {"CET-1CEST", "(TZ \"CET-1CEST\" names a summer time without the rule of its dates)"},
    };
    for (const auto& row : refused) ExpectRefused(row.tz, row.why);

    const struct {
        const char* tz;
        const char* name;
    } read[] = {
        {":Europe/Berlin", ":Europe/Berlin"},
        {"/usr/share/zoneinfo/Europe/Berlin", "/usr/share/zoneinfo/Europe/Berlin"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3"},
        {"EST5EDT", "EST5EDT"},
        {"", "UTC"},
    };
    for (const auto& row : read) {
        SCOPED_TRACE(row.tz);
        const auto r = WithTz(row.tz, {"-n", "dst", "event.fd"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::regex line("dst is 0[01]:00: " + cli::Quote(row.name) +
                              ", UTC[+-]\\d\\d:\\d\\d now, UTC[+-]\\d\\d:\\d\\d standard\n");
        EXPECT_TRUE(std::regex_match(FirstLine(r.out), line)) << r.out;
    }
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
}

// A FIFO in TZ's place is never opened: the run does not wait for a
// writer that never comes, in a dry run, with a log (whose header then
// tells the time in UTC), or with a zone word, which it refuses.
TEST_F(Zones, ATzThatNamesAFifoNeverHangsTheRun) {
    const std::string fifo = Path("zone.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-n", "7", "event.fd"},
                                                 {"-lrun.log", "7", "event.fd"},
                                                 {"-n", "-lrun.log", "7:30", "event.fd"}}) {
        SCOPED_TRACE(args[1]);
        const auto r = WithTz(fifo, args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_EQ(dir.Read("event.fd"), cli::WithTime(EventBytes(6, 0), 7, 0));
    EXPECT_NE(dir.ReadText("run.log").find("Tornavel v"), std::string::npos);
    std::filesystem::remove(Path("run.log"));
    ExpectRefused(fifo, "(TZ \"" + fifo + "\" names a FIFO, not a regular file)");
    const auto dry = WithTz(fifo, {"-n", "utc", "event.fd"});
    EXPECT_EQ(dry.exitCode, 123);
    EXPECT_EQ(dry.err.rfind(
                  ZoneError("utc", "(TZ \"" + fifo + "\" names a FIFO, not a regular file)"), 0),
              0u)
        << dry.err;
}

// The largest offset a zone file can hold, 2^31 seconds west, is no time of
// day: refused, with the line the run would have printed (in the sanitizer
// build also without an overflow on the way).
TEST_F(Zones, AnOffsetOfTwoToTheThirtyFirstSecondsIsRefused) {
    const std::string zone = dir.Write("crafted", TzifWithOneOffset(INT32_MIN));
    const auto r = WithTz(zone, {"utc", "missing.fd"});
    EXPECT_EQ(r.exitCode, 123);
    EXPECT_EQ(r.err.rfind(ZoneError("utc", "(utc would be 596523:14: " + zone +
                                               ", UTC-596523:14 now, UTC-596523:14 standard)"),
                          0),
              0u)
        << r.err;
}
#endif

#ifdef _WIN32
// The run-time library's zone is used only for its own form without summer
// time; any other TZ says why and how to use the system's zone instead.
TEST_F(Zones, TheTzFormsOfWindows) {
    const std::string form = kTzNotTheForm + ")";
    const std::string summer = kTzSummerTime + ")";
    for (const char* tz : {"Europe/Berlin", "XYZ+99", "UTC", "EST"})
        ExpectRefused(tz, "(TZ \"" + std::string(tz) + "\" " + form);
    for (const char* tz : {"CET-1CEST", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT"})
        ExpectRefused(tz, "(TZ \"" + std::string(tz) + "\" " + summer);

    const struct {
        const char* tz;
        const char* line;
    } read[] = {
        {"EST5", "utc is 05:00: EST5, UTC-05:00 now, UTC-05:00 standard\n"},
        {"UTC0", "utc is 00:00: UTC0, UTC+00:00 now, UTC+00:00 standard\n"},
        {"IST-5:30", "utc is 05:30: IST-5:30, UTC+05:30 now, UTC+05:30 standard\n"},
    };
    for (const auto& row : read) {
        SCOPED_TRACE(row.tz);
        const auto r = WithTz(row.tz, {"-n", "utc", "event.fd"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(FirstLine(r.out), row.line);
    }
}
#endif

// Without TZ the zone is the system's, named as this machine names it:
// on POSIX by /etc/localtime's link below the zoneinfo folder (else by
// /etc/timezone), on Windows by the system zone's key name.
std::string SystemZoneName() {
#ifdef _WIN32
    DYNAMIC_TIME_ZONE_INFORMATION zone = {};
    if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return "";
    std::string name;
    for (const WCHAR* c = zone.TimeZoneKeyName[0] ? zone.TimeZoneKeyName : zone.StandardName; *c;
         ++c)
        name += static_cast<char>(*c);  // the key names are ASCII
    return name.empty() ? "local time" : name;
#else
    if (::access("/etc/localtime", F_OK) != 0) return "UTC";
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
    const std::string link(target, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t below = link.rfind("zoneinfo/");
    if (below != std::string::npos && below + 9 < link.size() &&
        (below == 0 || link[below - 1] == '/'))
        return link.substr(below + 9);
    std::ifstream timezone("/etc/timezone");
    std::string line;
    if (std::getline(timezone, line) && !line.empty()) return line;
    return "local time";
#endif
}

// The zone line: once, before the first file, on standard output and in
// the log; with -q and -s in the log alone; in a dry run too. TZ set, and
// TZ not set.
TEST_F(Zones, TheRunNamesTheZoneItUsed) {
    const char* saved = std::getenv("TZ");
    const std::string savedTz = saved ? saved : "";
#ifdef _WIN32
    ::_putenv_s("TZ", "");
#else
    ::unsetenv("TZ");
#endif
    const std::string system = SystemZoneName();
    struct Row {
        std::string tz;  // empty: not set
        std::string name;
    };
    const Row rows[] = {{"UTC0", "UTC0"}, {"", system}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tz.empty() ? "TZ not set" : row.tz);
        const std::regex line("utc is \\d\\d:\\d\\d: " + cli::Quote(row.name) +
                              ", UTC[+-]\\d\\d:\\d\\d now, UTC[+-]\\d\\d:\\d\\d standard\n");
        for (const char* quiet : {"", "-q", "-s"}) {
            SCOPED_TRACE(quiet);
            std::vector<std::string> args = {"-n", "-lrun.log", "utc", "event.fd", "event.fd"};
            if (*quiet) args.insert(args.begin(), quiet);
            RunOptions options;
            options.cwd = Cwd();
            if (!row.tz.empty()) options.env = {"TZ=" + row.tz};
            const auto r = Tornavel(args, options);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            const std::string log = dir.ReadText("run.log");
            std::filesystem::remove(Path("run.log"));
            // The log: its header, the zone line, then the lines of the files.
            const size_t header = log.find('\n', 1) + 1;
            const std::string zoneLine = FirstLine(log.substr(header));
            EXPECT_TRUE(std::regex_match(zoneLine, line)) << log;
            EXPECT_EQ(cli::CountOf(log, "utc is"), 1u) << log;
            EXPECT_EQ(log.substr(header + zoneLine.size()).rfind("would change", 0), 0u) << log;
            if (*quiet) {
                EXPECT_EQ(r.out, "");
            } else {
                EXPECT_EQ(FirstLine(r.out), zoneLine);
                EXPECT_EQ(cli::CountOf(r.out, "utc is"), 1u) << r.out;
            }
            EXPECT_EQ(r.err.find("utc is"), std::string::npos) << r.err;
        }
    }
    if (saved != nullptr) ::setenv("TZ", savedTz.c_str(), 1);
}

}  // namespace
