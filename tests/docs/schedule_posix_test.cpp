// The scheduling examples: the shipped service and timer, the service and
// cron lines that the README and the manual page show, and the logrotate
// snippet. Every line runs the program as the mailer's user, five minutes
// past every hour, silent, with -u and dst, and writes only where the unit
// lets it write: one log, /var/log/tornavel/tornavel.log, which the
// logrotate snippet rotates as the same user. The timer runs soon after every
// change of the clocks, the unit is sandboxed, and the program makes no
// system call that the unit's filter refuses.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "docs/doc_examples.h"
#include "packaging/packaging_util.h"
#include "support/run_program.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir(TORNAVEL_SOURCE_DIR);
// The service as a plain install has it, ExecStart= naming the program under
// the configured prefix.
const fs::path kService = fs::path(TORNAVEL_DOC_BUILD_DIR) / "plain/tornavel.service";
const fs::path kTimer = kSourceDir / "docs/examples/tornavel.timer";
const fs::path kLogrotate = kSourceDir / "docs/examples/tornavel.logrotate";
const char kLog[] = "/var/log/tornavel/tornavel.log";

using packaging::FindOnPath;

// The settings of a unit file, each key with its values in order, a line
// that ends in a backslash joined with the next.
std::multimap<std::string, std::string> UnitSettings(const fs::path& file) {
    std::multimap<std::string, std::string> settings;
    std::string pending;
    for (const std::string& raw : docs::ReadLines(file.string())) {
        std::string line = pending + raw;
        pending.clear();
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            pending = line + " ";
            continue;
        }
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        settings.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return settings;
}

std::vector<std::string> Values(const std::multimap<std::string, std::string>& settings,
                                const std::string& key) {
    std::vector<std::string> values;
    for (auto [at, end] = settings.equal_range(key); at != end; ++at) values.push_back(at->second);
    return values;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::stringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool Within(const std::string& path, const std::string& folder) {
    return path.rfind(folder + "/", 0) == 0;
}

// A document's example lines: the README's indented blocks, the manual
// page's example blocks (decoded).
struct DocumentLines {
    std::string name;
    std::vector<docs::Block> blocks;
};

std::vector<DocumentLines> ExampleLines() {
    std::vector<std::string> errors;
    std::vector<DocumentLines> documents = {
        {"README.md", docs::IndentedBlocks(docs::ReadLines((kSourceDir / "README.md").string()))},
        {"docs/tornavel.1",
         docs::ManExampleBlocks(docs::ReadLines((kSourceDir / "docs/tornavel.1").string()),
                                &errors)},
    };
    for (const std::string& error : errors) ADD_FAILURE() << "docs/tornavel.1: " << error;
    return documents;
}

// A scheduled command line: where it stands, the user it runs as (a cron
// line's user field; empty for the service, whose user is its User=) and
// the command's words.
struct Scheduled {
    std::string where;
    std::string user;
    std::vector<std::string> command;
    bool cron = false;
};

// $NAME and ${NAME} in a cron command, from the NAME=value lines above it.
std::string Expanded(std::string text, const std::map<std::string, std::string>& variables) {
    for (const auto& [name, value] : variables) {
        text = docs::Replaced(text, "${" + name + "}", value);
        text = docs::Replaced(text, "$" + name, value);
    }
    return text;
}

// Every ExecStart= of the shipped service and of the documents, and every
// cron line of the documents (five time fields, the user, the command).
std::vector<Scheduled> ScheduledLines() {
    static const std::regex cronLine(
        "^([0-9*/,-]+ [0-9*/,-]+ [0-9*/,-]+ [0-9*/,-]+ [0-9*/,-]+) +([a-z_][a-z0-9_-]*) +(.*)$");
    static const std::regex variable("^([A-Za-z_][A-Za-z0-9_]*)=(.*)$");
    std::vector<Scheduled> lines;
    for (const std::string& exec : Values(UnitSettings(kService), "ExecStart"))
        lines.push_back({"tornavel.service", "", Words(exec)});
    for (const DocumentLines& document : ExampleLines()) {
        for (const docs::Block& block : document.blocks) {
            std::map<std::string, std::string> variables;
            for (size_t i = 0; i < block.lines.size(); ++i) {
                const std::string& line = block.lines[i];
                const std::string where = document.name + ":" + std::to_string(block.line + i);
                std::smatch m;
                if (line.rfind("ExecStart=", 0) == 0) {
                    lines.push_back({where, "", Words(line.substr(10))});
                } else if (std::regex_match(line, m, cronLine)) {
                    lines.push_back({where, m[2], Words(Expanded(m[3], variables)), true});
                    EXPECT_EQ(m[1], "5 * * * *") << where << ": not five past every hour";
                } else if (std::regex_match(line, m, variable)) {
                    variables[m[1]] = m[2];
                }
            }
        }
    }
    return lines;
}

// The -l option's log of a command, the value, and the files after it.
struct Command {
    std::string log;
    std::vector<std::string> options;
    std::string value;
    std::vector<std::string> files;
};

Command Parsed(const std::vector<std::string>& words) {
    Command c;
    size_t i = 1;
    for (; i < words.size() && words[i][0] == '-'; ++i) {
        c.options.push_back(words[i]);
        if (words[i].rfind("-l", 0) == 0) c.log = words[i].substr(2);
    }
    if (i < words.size()) c.value = words[i++];
    c.files.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
    return c;
}

std::string UserOfTheService() {
    const std::vector<std::string> users = Values(UnitSettings(kService), "User");
    EXPECT_EQ(users.size(), 1u);
    return users.empty() ? "" : users[0];
}

// Every command line that the shipped service and the documents schedule
// writes only where the unit lets it: its log, the same everywhere, in the
// log folder that systemd makes (LogsDirectory=) or a ReadWritePaths=, its
// event files in a ReadWritePaths=; and each runs the program by its full
// path, silent, with -u, on dst.
TEST(Schedule, EveryLineWritesOnlyWhereTheUnitLetsIt) {
    const auto settings = UnitSettings(kService);
    std::vector<std::string> writable;
    for (const std::string& value : Values(settings, "ReadWritePaths"))
        for (const std::string& path : Words(value)) writable.push_back(path);
    for (const std::string& value : Values(settings, "LogsDirectory"))
        for (const std::string& folder : Words(value)) writable.push_back("/var/log/" + folder);
    ASSERT_FALSE(writable.empty());

    const std::vector<Scheduled> lines = ScheduledLines();
    size_t cron = 0;
    for (const Scheduled& line : lines) {
        SCOPED_TRACE(line.where);
        cron += line.cron ? 1 : 0;
        ASSERT_FALSE(line.command.empty());
        EXPECT_EQ(line.command[0][0], '/') << "the program by its full path";
        EXPECT_EQ(fs::path(line.command[0]).filename(), "tornavel");
        const Command c = Parsed(line.command);
        EXPECT_EQ(c.log, kLog);
        const auto inside = [&writable](const std::string& path) {
            for (const std::string& folder : writable)
                if (Within(path, folder)) return true;
            return false;
        };
        EXPECT_TRUE(inside(c.log)) << c.log << " is read-only to the service";
        ASSERT_FALSE(c.files.empty());
        for (const std::string& file : c.files)
            EXPECT_TRUE(inside(file)) << file << " is read-only to the service";
        EXPECT_EQ(c.value, "dst");
        for (const char* option : {"-s", "-u"})
            EXPECT_NE(std::find(c.options.begin(), c.options.end(), option), c.options.end())
                << option;
    }
    EXPECT_GE(lines.size(), 4u) << "the service's, and the documents' service and cron lines";
    EXPECT_GE(cron, 2u) << "a cron line in the README and in the manual page";

    // The logrotate snippet rotates that log.
    std::vector<std::string> rotated;
    static const std::regex stanza("^(/\\S+) \\{$");
    for (const std::string& line : docs::ReadLines(kLogrotate.string())) {
        std::smatch m;
        if (std::regex_match(line, m, stanza)) rotated.push_back(m[1]);
    }
    EXPECT_EQ(rotated, std::vector<std::string>{kLog});
}

// The service, every cron line and the logrotate snippet name the same user,
// the documents make the log folder for that user where cron runs the line,
// and the README says where to put in one's own.
TEST(Schedule, EveryLineRunsAsTheMailersUser) {
    const std::string user = UserOfTheService();
    ASSERT_FALSE(user.empty());
    ASSERT_NE(user, "root");
    for (const Scheduled& line : ScheduledLines()) {
        if (!line.cron) continue;
        EXPECT_EQ(line.user, user) << line.where;
    }

    std::vector<std::string> su;
    for (const std::string& line : docs::ReadLines(kLogrotate.string())) {
        const std::vector<std::string> words = Words(line);
        if (!words.empty() && words[0] == "su") su = words;
    }
    EXPECT_EQ(su, (std::vector<std::string>{"su", user, user}));

    const std::string makeFolder = "install -d -o " + user + " -g " + user + " /var/log/tornavel";
    for (const DocumentLines& document : ExampleLines()) {
        bool made = false;
        for (const docs::Block& block : document.blocks)
            for (const std::string& line : block.lines)
                if (line == makeFolder || line == "sudo " + makeFolder) made = true;
        EXPECT_TRUE(made) << document.name << " does not show: " << makeFolder;
    }

    // One paragraph of the README names every place of the user.
    std::string paragraph;
    bool named = false;
    for (const std::string& line : docs::ReadLines((kSourceDir / "README.md").string())) {
        paragraph += line + " ";
        if (!line.empty()) continue;
        named = named || (paragraph.find("`User=`") != std::string::npos &&
                          paragraph.find("user field") != std::string::npos &&
                          paragraph.find("`" + makeFolder.substr(0, makeFolder.rfind(' ')) + "`") !=
                              std::string::npos &&
                          paragraph.find("`su " + user + " " + user + "`") != std::string::npos);
        paragraph.clear();
    }
    EXPECT_TRUE(named) << "no paragraph of the README says to put one's own user into the "
                          "service, the cron line, the log folder's install and logrotate's su";
}

std::string Name(bool user) {
    if (user) {
        const passwd* pw = getpwuid(geteuid());
        return pw != nullptr ? pw->pw_name : "";
    }
    const group* gr = getgrgid(getegid());
    return gr != nullptr ? gr->gr_name : "";
}

// The snippet as a sysop installs it, with the test's own user in its su
// line and its log under the test's folder: logrotate reads it, and would
// rotate the log, without an error.
TEST(Schedule, TheLogrotateSnippetPassesLogrotate) {
    // logrotate is in /usr/sbin, which a user's PATH may leave out.
    std::string logrotate = FindOnPath("logrotate");
    if (logrotate.empty() && fs::exists("/usr/sbin/logrotate")) logrotate = "/usr/sbin/logrotate";
    if (logrotate.empty()) GTEST_SKIP() << "logrotate is not installed (Debian package logrotate)";
    const std::string user = Name(true);
    const std::string group = Name(false);
    ASSERT_FALSE(user.empty() || group.empty());

    TempDir dir;
    const fs::path folder = dir.path() / "var/log/tornavel";
    fs::create_directories(folder);
    std::ofstream(folder / "tornavel.log") << "\nTornavel v0.10 - Wed Jul 15 22:05:00 2026\n";
    const std::string mailer = UserOfTheService();
    std::string snippet =
        docs::Replaced(packaging::ReadBytes(kLogrotate), "\tsu " + mailer + " " + mailer + "\n",
                       "\tsu " + user + " " + group + "\n");
    ASSERT_NE(snippet.find("\tsu " + user + " " + group + "\n"), std::string::npos) << snippet;
    snippet = docs::Replaced(snippet, kLog, (folder / "tornavel.log").string());
    const std::string conf = dir.Write("tornavel.logrotate", snippet);

    RunResult r = RunProgram({logrotate, "-d", "-f", "-s", dir.File("state"), conf});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string said = r.out + r.err;
    EXPECT_EQ(said.find("error"), std::string::npos) << said;
    EXPECT_NE(said.find("rotating pattern: " + (folder / "tornavel.log").string()),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("log needs rotating"), std::string::npos) << said;
}

// The instant of every change of a zone's offset in 2026.
std::vector<time_t> Switches2026(const std::string& zone) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
    const auto offset = [](time_t t) {
        tm local{};
        localtime_r(&t, &local);
        return local.tm_gmtoff;
    };
    const time_t start = 1767225600;  // 2026-01-01 00:00:00 UTC
    const time_t end = 1798761600;    // 2027-01-01 00:00:00 UTC
    constexpr time_t kStep = 15 * 60;
    std::vector<time_t> switches;
    for (time_t t = start; t < end; t += kStep) {
        if (offset(t) == offset(t + kStep)) continue;
        time_t low = t;  // the old offset
        time_t high = t + kStep;
        while (high - low > 1) {
            const time_t mid = low + (high - low) / 2;
            (offset(mid) == offset(low) ? low : high) = mid;
        }
        switches.push_back(high);
    }
    return switches;
}

// The runs of `calendar` that systemd computes in `zone` from `base` on:
// each from the one before, as a running timer does.
std::vector<time_t> Elapses(const std::string& analyze, const std::string& calendar, time_t base,
                            const std::string& zone) {
    RunResult r = RunProgram({"/usr/bin/env", "TZ=" + zone, analyze, "calendar",
                              "--base-time=@" + std::to_string(base), "--iterations=4", calendar});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // A calendar in UTC prints its times in UTC; one in local time adds them
    // in UTC on a line of their own.
    const bool local = r.out.find("(in UTC):") != std::string::npos;
    const std::regex utc(std::string(local ? "\\(in UTC\\)" : "(?:Next elapse|Iter. #\\d+)") +
                         ": \\w+ (\\d+)-(\\d+)-(\\d+) (\\d+):(\\d+):(\\d+) UTC");
    std::vector<time_t> elapses;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), utc);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        tm t{};
        t.tm_year = std::stoi(m[1]) - 1900;
        t.tm_mon = std::stoi(m[2]) - 1;
        t.tm_mday = std::stoi(m[3]);
        t.tm_hour = std::stoi(m[4]);
        t.tm_min = std::stoi(m[5]);
        t.tm_sec = std::stoi(m[6]);
        elapses.push_back(timegm(&t));
    }
    EXPECT_EQ(elapses.size(), 4u) << r.out;
    return elapses;
}

// Whatever the zone, the timer runs the service within 40 minutes after the
// clocks change, on every night of 2026 on which they do (Lord Howe Island's
// half hour too).
TEST(Schedule, TheTimerRunsSoonAfterEveryChangeOfTheClocks) {
    const std::string analyze = FindOnPath("systemd-analyze");
    if (analyze.empty())
        GTEST_SKIP() << "systemd-analyze is missing (package systemd): the timer was not computed";
    const std::vector<std::string> calendars = Values(UnitSettings(kTimer), "OnCalendar");
    ASSERT_FALSE(calendars.empty());
    for (const char* zone : {"Europe/Berlin", "Europe/Helsinki", "America/New_York",
                             "Australia/Sydney", "Australia/Lord_Howe"}) {
        const std::vector<time_t> switches = Switches2026(zone);
        EXPECT_EQ(switches.size(), 2u) << zone;
        for (const time_t change : switches) {
            // The timer's runs from two hours before the change on: the
            // first after the change is the one that sets the new shift.
            time_t next = 0;
            for (const std::string& calendar : calendars)
                for (const time_t at : Elapses(analyze, calendar, change - 2 * 3600, zone))
                    if (at >= change && (next == 0 || at < next)) next = at;
            ASSERT_NE(next, 0) << zone << ": no run after the change at " << change;
            EXPECT_LE(next - change, 40 * 60)
                << zone << ": the clocks change at " << change << ", the next run is at " << next;
        }
    }
}

// The documents give the timer's schedule as the timer has it, and the README
// for Windows runs its task hourly at five past.
TEST(Schedule, TheDocumentsShowTheTimersSchedule) {
    const std::vector<std::string> calendars = Values(UnitSettings(kTimer), "OnCalendar");
    ASSERT_EQ(calendars.size(), 1u);
    EXPECT_EQ(Values(UnitSettings(kTimer), "Persistent"), std::vector<std::string>{"true"});
    static const std::regex shown("OnCalendar=([^\"`]*)");
    for (const char* document : {"README.md", "docs/tornavel.1"}) {
        size_t count = 0;
        for (const std::string& raw : docs::ReadLines((kSourceDir / document).string())) {
            std::string error;
            const std::string line = docs::DecodeRoff(raw, &error);
            for (auto it = std::sregex_iterator(line.begin(), line.end(), shown);
                 it != std::sregex_iterator(); ++it) {
                ++count;
                EXPECT_EQ((*it)[1].str(), calendars[0]) << document << ": " << raw;
            }
        }
        EXPECT_GE(count, 1u) << document;
    }
    const std::string windows = packaging::ReadBytes(kSourceDir / "docs/windows-readme.txt");
    EXPECT_NE(windows.find("/sc hourly /st 00:05 "), std::string::npos);
}

// systemd's own rating of the sandbox: at most 2.0 of 10, and the figure the
// README gives.
TEST(Schedule, TheServiceIsSandboxed) {
    const std::string analyze = FindOnPath("systemd-analyze");
    if (analyze.empty())
        GTEST_SKIP() << "systemd-analyze is missing (package systemd): the unit was not rated";
    RunResult r =
        RunProgram({analyze, "security", "--offline=true", "--threshold=20", kService.string()});
    EXPECT_EQ(r.exitCode, 0) << "exposure above 2.0:\n" << r.out << r.err;
    static const std::regex overall("Overall exposure level for tornavel\\.service: (\\d+\\.\\d)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, overall)) << r.out;
    EXPECT_LE(std::stod(m[1]), 2.0);
    const std::string readme = packaging::ReadBytes(kSourceDir / "README.md");
    EXPECT_NE(readme.find("rates its exposure " + m[1].str()), std::string::npos)
        << "the README does not give the rating " << m[1];
}

// The system calls that `group` (an @group of systemd-analyze syscall-filter,
// or one call) stands for.
std::set<std::string> CallsOf(const std::string& analyze, const std::string& group,
                              std::map<std::string, std::set<std::string>>& known) {
    if (group[0] != '@') return {group};
    if (auto it = known.find(group); it != known.end()) return it->second;
    RunResult r = RunProgram({analyze, "syscall-filter", group});
    EXPECT_EQ(r.exitCode, 0) << group << ": " << r.err;
    std::set<std::string> calls;
    const std::vector<std::string> lines = packaging::SplitLines(r.out);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> words = Words(lines[i]);
        if (words.empty() || words[0][0] == '#') continue;
        for (const std::string& call : CallsOf(analyze, words[0], known)) calls.insert(call);
    }
    known[group] = calls;
    return calls;
}

// The calls the service's SystemCallFilter= lines let through: those of the
// first list, less those of every list that begins with "~".
std::set<std::string> AllowedCalls(const std::string& analyze) {
    std::map<std::string, std::set<std::string>> known;
    std::set<std::string> allowed;
    std::set<std::string> denied;
    for (const std::string& value : Values(UnitSettings(kService), "SystemCallFilter")) {
        const bool deny = !value.empty() && value[0] == '~';
        for (const std::string& item : Words(deny ? value.substr(1) : value))
            for (const std::string& call : CallsOf(analyze, item, known))
                (deny ? denied : allowed).insert(call);
    }
    for (const std::string& call : denied) allowed.erase(call);
    return allowed;
}

// Runs `args` under strace and gives the names of the system calls it made.
std::set<std::string> CallsOfARun(const std::string& strace, const TempDir& dir,
                                  const std::vector<std::string>& args) {
    const std::string trace = dir.File("trace");
    std::vector<std::string> argv = {strace, "-f", "-qq", "-o", trace, TornavelExe()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunProgram(argv);
    std::set<std::string> calls;
    static const std::regex call("^\\d+ +([a-z0-9_]+)\\(");
    for (const std::string& line : docs::ReadLines(trace)) {
        std::smatch m;
        if (std::regex_search(line, m, call)) calls.insert(m[1]);
    }
    return calls;
}

// The program's runs, as the service runs it and on the paths of failures
// (a missing file, a log that cannot be opened, a file held by another
// program, the help screen), make only system calls that the service's
// filter lets through: a call it refuses would fail the run with EPERM.
TEST(Schedule, TheProgramNeedsNoCallThatTheServiceRefuses) {
    const std::string analyze = FindOnPath("systemd-analyze");
    const std::string strace = FindOnPath("strace");
    if (analyze.empty() || strace.empty())
        GTEST_SKIP() << "systemd-analyze or strace is missing: the filter was not compared";
    if (kAddressSanitizer)
        GTEST_SKIP() << "the sanitizers' run-time makes system calls of its own; the release "
                        "build's calls are compared";
    const std::set<std::string> allowed = AllowedCalls(analyze);
    ASSERT_GT(allowed.size(), 100u);

    TempDir dir;
    const std::string file = dir.Write("event.fd", std::string("\x40\x80\x2a\x06\x00\x00\x01", 7));
    const std::string held = dir.Write("held.fd", std::string("\x40\x80\x2a\x06\x00\x00\x01", 7));
    const int holder = open(held.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const std::string log = "-l" + dir.File("tornavel.log");
    const std::vector<std::vector<std::string>> runs = {
        {"-s", "-w30", log, "dst", file},
        {"-n", "0", file, dir.File("missing.fd")},
        {"-s", "-l" + dir.File("no/tornavel.log"), "utc", file},
        {"-w1", log, "7", held},
        {"-h"},
        {"--help"},
        {"--version"},
    };
    std::set<std::string> made;
    for (const auto& run : runs)
        for (const std::string& call : CallsOfARun(strace, dir, run)) made.insert(call);
    close(holder);
    ASSERT_TRUE(made.count("openat") + made.count("open") > 0) << "strace saw no open";
    for (const std::string& call : made) EXPECT_EQ(allowed.count(call), 1u) << call;
}

// The README's commands work from the folder they say (a `cd` only in a
// subshell, so that the next line starts where this one did), and its option
// table has each option once.
TEST(Readme, CommandsStayInTheirFolderAndOptionsAreListedOnce) {
    const std::vector<std::string> lines = docs::ReadLines((kSourceDir / "README.md").string());
    for (const docs::Block& block : docs::IndentedBlocks(lines))
        for (size_t i = 0; i < block.lines.size(); ++i)
            EXPECT_NE(block.lines[i].rfind("cd ", 0), 0u)
                << "README.md:" << block.line + i << ": " << block.lines[i];
    std::set<std::string> options;
    bool table = false;
    for (const std::string& line : lines) {
        if (line == "| Option | Effect |") table = true;
        if (!table) continue;
        if (line.empty()) break;
        if (line.rfind("| `", 0) != 0) continue;
        const std::string first = line.substr(2, line.find(" |", 2) - 2);
        EXPECT_TRUE(options.insert(first).second) << "listed twice: " << first;
    }
    EXPECT_GE(options.size(), 10u);
}

}  // namespace
