// The run driver: start-up, the option scan, the start-time value, the help
// path or the work path over every named event file, and the end of the run.
#include "tool/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "console/memfail.h"
#include "console/out.h"
#include "console/shown.h"
#include "console/stopwatch.h"
#include "file/moFile.h"
#include "path/moPath.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "tool/banner.h"
#include "tool/logfile.h"
#include "tool/options.h"
#include "tool/patch.h"

int16_t ShowUsage = 0;
uint8_t NewHour = 0;
uint8_t NewMinute = 0;
int16_t DryRun = 0;
int16_t Silent = 0;
int16_t KeepUnchanged = 0;
uint16_t WaitSeconds = 0;

namespace {

constexpr const char* kRevision = "char *(*(*foo())[])();  // $Revision: 1.1 $";
constexpr int kHelpResult = 123;
constexpr int kLongOptionResult = 0;
constexpr unsigned kLastHour = 23;
constexpr unsigned kLastMinute = 59;
constexpr unsigned kLongestWait = 65535;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char FoldAsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equal texts when the ASCII letters A to Z are taken without their case.
bool SameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (FoldAsciiUpper(*a) != FoldAsciiUpper(*b)) return false;
    return *a == *b;
}

// Reads the run of decimal digits at *text and moves *text past it. The
// value is kept only while it stays within `limit`: a longer number cannot
// wrap around into the range. True when the value is within it.
bool ReadNumber(const char** text, unsigned limit, unsigned* value) {
    unsigned v = 0;
    bool within = true;
    const char* p = *text;
    for (; IsDigit(*p); ++p) {
        if (within) v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v > limit) within = false;
    }
    *text = p;
    *value = v;
    return within;
}

struct StartTime {
    bool valid;
    uint8_t hour;
    uint8_t minute;
};

// "hh" or "hh:mm"; text after the minute's digits is not looked at.
StartTime ParseStartTime(const char* text) {
    const StartTime invalid{false, 0, 0};
    unsigned h = 0;
    unsigned m = 0;
    if (!IsDigit(*text) || !ReadNumber(&text, kLastHour, &h)) return invalid;
    if (*text == ':') {
        ++text;
        if (!IsDigit(*text) || !ReadNumber(&text, kLastMinute, &m)) return invalid;
    } else if (*text != '\0') {
        return invalid;
    }
    return StartTime{true, static_cast<uint8_t>(h), static_cast<uint8_t>(m)};
}

// The two words a value may also be, read in any letter case: the local time
// zone's summer-time shift in force now, and the size of its offset from UTC.
enum class ZoneWord { kNone, kDst, kUtc };

ZoneWord ReadZoneWord(const char* text) {
    if (SameIgnoringCase(text, "dst")) return ZoneWord::kDst;
    if (SameIgnoringCase(text, "utc")) return ZoneWord::kUtc;
    return ZoneWord::kNone;
}

const char* WordText(ZoneWord word) {
    return word == ZoneWord::kDst ? "dst" : "utc";
}

// What a zone word read at the one moment the run asked the clock: the
// zone's name and offsets, for the line that says so before the first file.
struct ZoneReading {
    ZoneWord word = ZoneWord::kNone;
    const char* name = nullptr;
    int64_t current = 0;
    int64_t standard = 0;
};
ZoneReading Reading;

// Seconds east of UTC (or a length of time) as the zone's lines show them:
// a sign, and the whole minutes as hours and minutes. 64-bit, so that no
// offset a zone file can hold overflows.
struct Clock {
    char sign;
    long long hours;
    long long minutes;
};
Clock ClockOf(int64_t seconds) {
    const int64_t minutes = (seconds < 0 ? -seconds : seconds) / 60;
    return Clock{seconds < 0 ? '-' : '+', static_cast<long long>(minutes / 60),
                 static_cast<long long>(minutes % 60)};
}

// The offsets of the reading as its lines show them: "UTC+02:00 now,
// UTC+01:00 standard". The room holds the longest 64-bit offsets.
struct OffsetsText {
    char text[96];
};
OffsetsText ReadingOffsets() {
    const Clock now = ClockOf(Reading.current);
    const Clock standard = ClockOf(Reading.standard);
    OffsetsText shown;
    std::snprintf(shown.text, sizeof shown.text,
                  "UTC%c%02lld:%02lld now, UTC%c%02lld:%02lld standard", now.sign, now.hours,
                  now.minutes, standard.sign, standard.hours, standard.minutes);
    return shown;
}

// The line of a run with a zone word, before the first file:
// "dst is 01:00: Europe/Berlin, UTC+02:00 now, UTC+01:00 standard".
void PrintZoneLine() {
    OutPrint("%s is %02d:%02d: %s, %s\n", WordText(Reading.word), NewHour, NewMinute,
             Shown(Reading.name).c_str(), ReadingOffsets().text);
}

// Why the zone cannot be read, after the error line: "  (TZ "Europe/Berln"
// is neither a zone file nor a POSIX TZ string)". TZ's text is in double
// quotes unless it is shown in the quoted form.
void ReportZoneProblem(const dos::Zone& zone) {
    if (zone.tz == nullptr) {
        OutError("  (%s %s)\n", Shown(zone.subject).c_str(), zone.problem);
        return;
    }
    const Shown tz(zone.tz);
    const char* quote = tz.c_str() == zone.tz ? "\"" : "";
    OutError("  (TZ %s%s%s %s)\n", quote, tz.c_str(), quote, zone.problem);
}

// A value beyond a time of day, after the error line: "  (utc would be
// 596523:14: ..., UTC-596523:14 now, UTC-596523:14 standard)".
void ReportBeyondADay(int64_t seconds) {
    const Clock value = ClockOf(seconds);
    OutError("  (%s would be %02lld:%02lld: %s, %s)\n", WordText(Reading.word), value.hours,
             value.minutes, Shown(Reading.name).c_str(), ReadingOffsets().text);
}

// The start time a zone word stands for at this moment: for "dst" the
// current offset from UTC less the zone's standard one (the least it is in
// both within the twelve months before and within the twelve months after,
// so that a change of law is no summer time), for "utc" the size of the
// current offset; the modifier of the events that use the "@" event gives
// the sign. Invalid, with the error line and the reason where there is one,
// when the zone cannot be read or gives no time of day.
StartTime ZoneStartTime(ZoneWord word, const char* value) {
    const StartTime invalid{false, 0, 0};
    const dos::Zone& zone = dos::local_zone();
    const int64_t now = zone.problem == nullptr ? dos::time() : -1;
    dos::ZoneOffsets offsets{};
    const bool read = now != -1 && dos::zone_offsets(now, &offsets) == 0;
    int64_t seconds = 0;
    if (read) {
        Reading = ZoneReading{word, zone.name, offsets.current, offsets.standard};
        const int64_t size = Reading.current < 0 ? -Reading.current : Reading.current;
        seconds = word == ZoneWord::kDst ? Reading.current - Reading.standard : size;
        const int64_t minutes = seconds / 60;
        if (minutes >= 0 && minutes / 60 <= static_cast<int64_t>(kLastHour))
            return StartTime{true, static_cast<uint8_t>(minutes / 60),
                             static_cast<uint8_t>(minutes % 60)};
    }
    OutError("Error: can't read the local time zone for start time argument: %s\n",
             Shown(value).c_str());
    if (zone.problem != nullptr)
        ReportZoneProblem(zone);
    else if (read)
        ReportBeyondADay(seconds);
    OutError("\n");
    Reading = ZoneReading{};
    return invalid;
}

// The number of the "w" letter: the rest of its group, decimal digits only,
// 0 to 65535. False for anything else: the switch is misused.
bool ReadWait(const char* digits, uint16_t* seconds) {
    unsigned value = 0;
    if (!IsDigit(*digits) || !ReadNumber(&digits, kLongestWait, &value) || *digits != '\0')
        return false;
    *seconds = static_cast<uint16_t>(value);
    return true;
}

// What the leading options ask for before anything is printed: a long
// option that replaces the whole run, the silent letter, which decides
// whether the banner is printed at all, and the wait, which the log's open
// (before the option scan) keeps too.
struct LeadingOptions {
    LongOption longOption = LongOption::kNone;
    bool silent = false;
    uint16_t waitSeconds = 0;
};

// Walks the leading options by the table of options, as the option scan
// will, up to the value or to the first unknown letter or misused "w",
// where that scan stops too: "--version" and "--help" are found only there,
// each as a whole argument, and so are the "s" letter and the "w" letter's
// number. Every other argument keeps its meaning ("--x" is a group with the
// unknown letter '-').
LeadingOptions PreScanLeadingOptions(int argc, char** argv) {
    LeadingOptions found;
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
        found.longOption = FindLongOption(argv[i]);
        if (found.longOption != LongOption::kNone) return found;
        for (const char* p = argv[i] + 1; *p; ++p) {
            const OptionRow* option = FindOptionLetter(*p);
            if (option == nullptr) return found;
            if (option->effect == OptionEffect::kSilent) found.silent = true;
            if (option->effect == OptionEffect::kWait && !ReadWait(p + 1, &found.waitSeconds))
                return found;
            if (option->value != nullptr) break;
        }
    }
    return found;
}

// "--version" and "--help": the text alone on standard output, nothing on
// standard error, no log, no wait.
int LongOptionPath(LongOption option, const char* progPath) {
    if (option == LongOption::kVersion)
        PrintVersion();
    else
        PrintHelp(progPath);
    std::fflush(stdout);
    CloseAll();
    return kLongOptionResult;
}

// Raises DebugLevel for every argument that begins with "-+", wherever it
// stands, and says so on standard error.
void DebugPreScan(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg || arg[0] != '-' || arg[1] != '+') continue;
        ++DebugLevel;
        std::fflush(stdout);
        dos::fprintf(stderr, "%s  Debug level: %d\n", kRevision, DebugLevel);
        std::fflush(stderr);
    }
}

// Says so on standard error when the program file's base name is not ProgName.
// A silent run leaves this notice out with the banner: it is about the
// program, not about the work, and would make every such run print a line.
void CheckProgName(moPath& prog) {
    const char* base = prog.GetBase();
    if (Silent || SameIgnoringCase(base, ProgName)) return;
    std::fflush(stdout);
    dos::fprintf(stderr, "%s renamed to %s\n", ProgName, Shown(base).c_str());
    std::fflush(stderr);
}

// What one option letter does. False when the letter is misused: a "w"
// without its number.
bool TakeOption(const OptionRow& option, const char* rest) {
    switch (option.effect) {
        case OptionEffect::kNone:
        case OptionEffect::kLog:  // taken by the log switch, before the scan
            return true;
        case OptionEffect::kHelp:
            ShowUsage = 1;
            return true;
        case OptionEffect::kDryRun:
            DryRun = 1;
            return true;
        case OptionEffect::kQuiet:
            Quiet = 1;
            return true;
        case OptionEffect::kSilent:
            Silent = 1;
            Quiet = 1;
            return true;
        case OptionEffect::kKeepUnchanged:
            KeepUnchanged = 1;
            return true;
        case OptionEffect::kVerbose:
            ++Verbose;
            return true;
        case OptionEffect::kWait:
            return ReadWait(rest, &WaitSeconds);
    }
    return false;
}

// The letters of one option group, by the table of options; false when an
// unknown or misused letter ends the scan. A letter that takes a value ends
// its group: the rest of the argument is its value.
bool ScanGroup(const char* letters) {
    for (const char* p = letters; *p; ++p) {
        const OptionRow* option = FindOptionLetter(*p);
        if (option == nullptr || !TakeOption(*option, p + 1)) {
            ShowUsage = 1;
            return false;
        }
        if (option->value != nullptr) return true;
    }
    return true;
}

// The scan state of the command line after the options and the value.
struct Scan {
    int next = 1;       // the argument index
    int needed = 2;     // arguments still needed: the value and a file, or a file
    int offending = 0;  // the argument with an unknown option letter, or 0
};

void ScanOptions(int argc, char** argv, Scan* scan) {
    for (; scan->next < argc && argv[scan->next][0] == '-'; ++scan->next) {
        if (!ScanGroup(argv[scan->next] + 1)) {
            scan->offending = scan->next;
            return;
        }
    }
}

void TakeStartTime(int argc, char** argv, Scan* scan) {
    if (ShowUsage || argc - scan->next < 2) return;
    const char* value = argv[scan->next++];
    scan->needed = 1;
    const ZoneWord word = ReadZoneWord(value);
    const StartTime time =
        word == ZoneWord::kNone ? ParseStartTime(value) : ZoneStartTime(word, value);
    if (time.valid) {
        NewHour = time.hour;
        NewMinute = time.minute;
        return;
    }
    if (word == ZoneWord::kNone)
        OutError("Error: invalid start time argument: %s\n\n", Shown(value).c_str());
    ShowUsage = 1;
}

int HelpPath(char** argv, const Scan& scan, const char* progPath) {
    if (scan.offending)
        OutError("Error: unknown or misused switch: %s\n\n", Shown(argv[scan.offending]).c_str());
    ShowHelp(progPath);
    return kHelpResult;
}

// The elapsed-time line: on the error console and in the log, or, in a
// silent run, in the log alone (the console is no channel then, the silent
// letter implies the quiet one).
void ReportElapsed() {
    if (!Silent) {
        StopWatchReport();
        return;
    }
    StopWatch.Stop();
    OutPrint("active: %s\n", StopWatch.Text());
}

int WorkPath(int argc, char** argv, const Scan& scan) {
    if (Quiet) OutRemove(&moStdout);
    if (Reading.word != ZoneWord::kNone) PrintZoneLine();
    int result = 0;
    for (int i = scan.next; i < argc; ++i) {
        // A termination signal that comes while the file is in hand waits
        // for it to be finished; then the run ends by it, nothing new
        // started. Every file but the log is closed by now, and the log
        // holds nothing unwritten.
        dos::begin_file();
        const int code = PatchEventFile(argv[i]);
        if (result == 0) result = code;
        if (dos::end_file()) dos::exit(result);
    }
    ReportElapsed();
    return result;
}

void EndRun(moFile* log, int result) {
    delete log;
    CloseAll();
    if (result != kHelpResult && !Silent) dos::fputc('\n', stderr);
}

}  // namespace

void InitRun(int argc, char** argv) {
    dos::set_new_handler(MemFailHandler);
    // A silent run prints no banner; the log's header line still names the
    // version, which the banner would have filled in.
    if (Silent)
        MakeVersionText();
    else
        PrintBanner(stderr);
    DebugPreScan(argc, argv);
    // The zone from TZ is read when the run first needs it (a zone word, the
    // log's header), so that a run with a time of day reads nothing of it.
    // The random seed is left to the first unique name (MakeUniqueFile),
    // the only user of the generator in the run-time layer.
    dos::defer_tzset();
}

int RunDriver(int argc, char** argv) {
    SetFileErrExit(0);
    // A system may start a program with no argument vector at all.
    const char* progPath = (argc > 0 && argv[0]) ? argv[0] : "";
    const LeadingOptions leading = PreScanLeadingOptions(argc, argv);
    if (leading.longOption != LongOption::kNone)
        return LongOptionPath(leading.longOption, progPath);
    Silent = leading.silent ? 1 : 0;
    WaitSeconds = leading.waitSeconds;
    InitRun(argc, argv);
    moPath prog(progPath, kMoPathAsNamed);
    CheckProgName(prog);
    moFile* log = OpenLogFile(argc, argv);

    Scan scan;
    Reading = ZoneReading{};
    ScanOptions(argc, argv, &scan);
    TakeStartTime(argc, argv, &scan);
    const bool help = ShowUsage || argc - scan.next < scan.needed;
    const int result = help ? HelpPath(argv, scan, progPath) : WorkPath(argc, argv, scan);

    EndRun(log, result);
    return result;
}
