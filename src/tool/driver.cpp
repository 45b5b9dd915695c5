// The run driver: start-up, the option scan, the start-time value, the help
// path or the work path over every named event file, and the end of the run.
#include "tool/driver.h"

#include <cstdio>

#include "console/memfail.h"
#include "console/out.h"
#include "console/stopwatch.h"
#include "file/moFile.h"
#include "path/moPath.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "tool/banner.h"
#include "tool/logfile.h"
#include "tool/patch.h"

int16_t ShowUsage = 0;
uint8_t NewHour = 0;
uint8_t NewMinute = 0;
int16_t DryRun = 0;

namespace {

constexpr const char* kRevision = "char *(*(*foo())[])();  // $Revision: 1.1 $";
constexpr int kHelpResult = 123;
constexpr unsigned kLastHour = 23;
constexpr unsigned kLastMinute = 59;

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
void CheckProgName(moPath& prog) {
    const char* base = prog.GetBase();
    if (SameIgnoringCase(base, ProgName)) return;
    std::fflush(stdout);
    dos::fprintf(stderr, "%s renamed to %s\n", ProgName, base);
    std::fflush(stderr);
}

// The letters of one option group; false when an unknown letter ends the scan.
bool ScanGroup(const char* letters) {
    for (const char* p = letters; *p; ++p) {
        switch (*p) {
            case '+':
                break;
            case '?':
            case 'h':
            case 'H':
                ShowUsage = 1;
                break;
            case 'n':
                DryRun = 1;
                break;
            case 'q':
                Quiet = 1;
                break;
            case 'v':
                ++Verbose;
                break;
            case 'l':
                return true;
            default:
                ShowUsage = 1;
                return false;
        }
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
    const StartTime time = ParseStartTime(value);
    if (time.valid) {
        NewHour = time.hour;
        NewMinute = time.minute;
        return;
    }
    OutError("Error: invalid start time argument: %s\n\n", value);
    ShowUsage = 1;
}

int HelpPath(char** argv, const Scan& scan, const char* progPath) {
    if (scan.offending) OutError("Error: unknown or misused switch: %s\n\n", argv[scan.offending]);
    ShowHelp(progPath);
    return kHelpResult;
}

int WorkPath(int argc, char** argv, const Scan& scan) {
    if (Quiet) OutRemove(&moStdout);
    int result = 0;
    for (int i = scan.next; i < argc; ++i) {
        const int code = PatchEventFile(argv[i]);
        if (result == 0) result = code;
    }
    StopWatchReport();
    return result;
}

void EndRun(moFile* log, int result) {
    delete log;
    CloseAll();
    if (result != kHelpResult) dos::fputc('\n', stderr);
}

}  // namespace

void InitRun(int argc, char** argv) {
    dos::set_new_handler(MemFailHandler);
    PrintBanner(stderr);
    DebugPreScan(argc, argv);
    dos::tzset();
    dos::srand(static_cast<unsigned>(dos::time()));
}

int RunDriver(int argc, char** argv) {
    SetFileErrExit(0);
    InitRun(argc, argv);
    // A system may start a program with no argument vector at all.
    const char* progPath = (argc > 0 && argv[0]) ? argv[0] : "";
    moPath prog(progPath, 0);
    CheckProgName(prog);
    moFile* log = OpenLogFile(argc, argv);

    Scan scan;
    ScanOptions(argc, argv, &scan);
    TakeStartTime(argc, argv, &scan);
    const bool help = ShowUsage || argc - scan.next < scan.needed;
    const int result = help ? HelpPath(argv, scan, progPath) : WorkPath(argc, argv, scan);

    EndRun(log, result);
    return result;
}
