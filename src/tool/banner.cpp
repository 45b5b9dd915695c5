// The program's texts about itself: the version text, the banner, the usage
// line, the help text, the pager and the no-action screen. All of it goes
// straight to the standard streams and never reaches a log.
#include "tool/banner.h"

#include <cstdarg>
#include <cstdio>

#include "console/keyboard.h"
#include "console/shown.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "tool/build_info.h"
#include "tool/options.h"

const char* const HelpText[] = {
    "",
    "\t-lLogFile   for example -ld:\\log\\progname.log",
    "",
    "\tvalue is the start time value to be set, may be specified as hh:mm",
    "\tor just a positive integer value to set the hour,",
    "\tfor example a value of 1 sets 01:00",
    "",
    "\tevent.fd is one or more FrontDoor event file(s) to be changed,",
    "\twild cards may be used, for example event*.fd",
    "",
    "If all specified files can be modified the return code (errorlevel) will",
    "be 0, any other return code indicates an error. Files are opened in share",
    "deny write mode.",
    "",
    "ABSOLUTELY NO WARRANTY! This program is supplied AS IS! Use at your own risk!",
    nullptr,
};

namespace {

constexpr int kVersionMajor = 0;
constexpr int kVersionMinor = 10;
const char kVersionSuffix[] = "";

const char kDescription[] = "FrontDoor @-event start time changer";
const char kAttribution[] = "(c)";
const char kAuthor[] = "the Tornavel developers";
const char kUsage[] = "[options] value event.fd [event.fd]...";
const char kLicence[] = "MIT";

const char kBannerLine1[] = "\n%s %s - %s\n";
const char kBannerLine2[] = "%s %s %s\n\n";

const char kPagePrompt[] = "press any key for next page (timeout 66 seconds) -=> ";
const char kExitPrompt[] = "\nNo action taken, timeout 66 seconds, or press any key to exit -=> ";
constexpr int32_t kPromptSeconds = 66;
constexpr int16_t kDefaultPageLength = 24;
constexpr char kFormFeed = '\f';

// The build day: that of SOURCE_DATE_EPOCH when the build was given one (for
// reproducible builds), else the compiler's. Both read "Dec 22 2026", with
// a day below 10 padded by a space ("Dec  2 2026") as __DATE__ has it.
#ifdef TORNAVEL_SOURCE_DATE_EPOCH
constexpr DateText kBuildDate = DateFromEpoch(static_cast<uint64_t>(TORNAVEL_SOURCE_DATE_EPOCH));
const char* BuildDate() {
    return kBuildDate.text;
}
#else
const char* BuildDate() {
    return __DATE__;
}
#endif

bool StdoutIsTerminal() {
    return dos::isatty(dos::fileno(stdout)) != 0;
}

bool IsPageBreak(const char* line) {
    return line[0] == kFormFeed;
}

// Shows `prompt` on standard error after what standard output holds, waits
// for a key or the time-out, and ends the prompt's line.
void Prompt(const char* prompt) {
    std::fflush(stdout);
    dos::fputs(prompt, stderr);
    std::fflush(stderr);
    KeyWait(kPromptSeconds, 0);
    dos::fputs("\n", stderr);
    std::fflush(stderr);
}

// One banner line formatted into a 128-character buffer (cut to fit) and
// written with the file's Write.
__attribute__((format(printf, 2, 3))) void WriteFormatted(moFile* file, const char* fmt, ...) {
    char line[128];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (n <= 0) return;
    if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
    file->Write(line, static_cast<uint16_t>(n));
}

// "--help" after the usage line: what the program does and the heading of
// the options; the options themselves come from the table of options; then
// how the letters group, the value forms, the exit statuses and where the
// manual is. Every line fits 80 columns.
const char* const kLongHelpHead[] = {
    "Sets the start time of the \"@\" event in FrontDoor event files.",
    "",
    "Options, before the value (letters may be grouped: -qv):",
    nullptr,
};
const char* const kLongHelpTail[] = {
    "-l and -w take the rest of their argument, so they end a group; -l names a",
    "log only as the first letter of its argument: -q -lrun.log, not -qlrun.log.",
    "",
    "Value:",
    "  hh:mm       hour 0-23 and minute 0-59, as 22:00 or 7:05",
    "  hh          the hour alone, minute 0: 7 sets 07:00",
    "  dst         the local time zone's summer-time shift now, as 00:00 or 01:00",
    "  utc         the size of the local time zone's offset from UTC now",
    "",
    "Exit status:",
    "  0           every file was changed (with -n: could be changed)",
    "  1-6         the stage at which the first failing file stopped: 1 open,",
    "              2 header read, 3 not an event file, 4 seek, 5 write, 6 close",
    "  123         the help screen was shown, nothing was changed",
    "  251-255     the run was ended: 251 a closed standard stream could not be",
    "              held, 252 no memory for a file buffer, 253 the file table was",
    "              full, 255 out of memory, 254 a file could not be closed while",
    "              the run was ended for 252, 253 or 255",
    "  signal      a termination request (SIGTERM, SIGINT, SIGHUP) ends the run",
    "              by its signal once the file in hand is done; on Windows,",
    "              Ctrl-C, Ctrl-Break or closing the console give 0xC000013A",
    "",
    "The manual: tornavel(1), or tornavel.txt in the Windows zip.",
    nullptr,
};
// The width of an item's first column, the option or the value.
constexpr int kLongHelpColumn = 10;

void PrintLines(const char* const* lines) {
    for (size_t i = 0; lines[i] != nullptr; ++i) {
        dos::fputs(lines[i], stdout);
        dos::fputc('\n', stdout);
    }
}

// One item of "--help": its first column, then its line.
void PrintItem(const char* first, const char* help) {
    dos::printf("  %-*s  %s\n", kLongHelpColumn, first, help);
}

// The forms of a row's letters as "--help" shows them: "-wSECONDS", or
// "-h, -?, -H" for letters with one meaning; cut to fit `size`.
const char* FormsOf(const OptionRow& row, char* forms, size_t size) {
    size_t used = 0;
    forms[0] = '\0';
    for (const char* letter = row.letters; *letter != '\0' && used < size; ++letter) {
        const int n = std::snprintf(forms + used, size - used, "%s-%c%s", used ? ", " : "", *letter,
                                    row.value ? row.value : "");
        if (n < 0) break;
        used += static_cast<size_t>(n);
    }
    return forms;
}

}  // namespace

void MakeVersionText() {
    if (VersionText[0] != '\0') return;
    std::snprintf(VersionText, sizeof VersionText, "%s v%d.%d%s", ProgName, kVersionMajor,
                  kVersionMinor, kVersionSuffix);
}

void SetProgName(const char* name) {
    ProgName = name;
    VersionText[0] = '\0';
    MakeVersionText();
}

void PrintBanner(FILE* stream) {
    if (stream != stdout) std::fflush(stdout);
    MakeVersionText();
    // Both lines formatted into one buffer and written at once.
    char banner[sizeof VersionText + 256];
    const int first =
        std::snprintf(banner, sizeof banner, kBannerLine1, VersionText, kPlatformTag, kDescription);
    size_t used = first < 0 ? 0 : static_cast<size_t>(first);
    if (used >= sizeof banner) used = sizeof banner - 1;
    banner[used] = '\0';
    if (std::snprintf(banner + used, sizeof banner - used, kBannerLine2, kAttribution, BuildDate(),
                      kAuthor) < 0)
        banner[used] = '\0';
    dos::fputs(banner, stream);
    if (stream != stdout) std::fflush(stream);
}

void WriteBanner(moFile* file) {
    MakeVersionText();
    WriteFormatted(file, kBannerLine1, VersionText, kPlatformTag, kDescription);
    WriteFormatted(file, kBannerLine2, kAttribution, BuildDate(), kAuthor);
}

void PrintUsage(const char* progPath) {
    // A program started with an empty argument vector has no path to show.
    dos::printf("Usage: %s %s\n", Shown(progPath != nullptr ? progPath : ProgName).c_str(), kUsage);
}

void PageOut(const char* const* lines, int16_t pageLength, int16_t linesUsed) {
    const int length = pageLength == 0 ? kDefaultPageLength : pageLength;
    // Lines on the screen counted from the first; never reset, so the first
    // page holds length - linesUsed lines and every later one length lines.
    int counter = 0;
    for (size_t i = 0; lines[i] != nullptr; ++i) {
        if (IsPageBreak(lines[i])) {
            counter = length - linesUsed;
        } else {
            dos::fputs(lines[i], stdout);
            dos::fputc('\n', stdout);
            ++counter;
        }
        if ((counter + linesUsed) % length != 0) continue;
        // The page is full. A page break right here would only make an
        // empty page.
        if (lines[i + 1] != nullptr && IsPageBreak(lines[i + 1])) ++i;
        if (StdoutIsTerminal()) Prompt(kPagePrompt);
    }
}

void ShowHelp(const char* progPath) {
    const bool terminal = StdoutIsTerminal();
    // On a terminal the start-up banner on standard error is already in view.
    if (!terminal) PrintBanner(stdout);
    PrintUsage(progPath);
    PageOut(HelpText, 25, 4);
    std::fflush(stdout);
    if (terminal) Prompt(kExitPrompt);
}

void PrintVersion() {
    dos::printf("%s %d.%d%s\n", ProgName, kVersionMajor, kVersionMinor, kVersionSuffix);
    dos::printf("Licence: %s\n", kLicence);
}

void PrintHelp(const char* progPath) {
    PrintUsage(progPath);
    PrintLines(kLongHelpHead);
    for (const OptionRow* row = kOptionRows; row->letters != nullptr; ++row) {
        char forms[32];
        PrintItem(FormsOf(*row, forms, sizeof forms), row->help);
    }
    for (const LongOptionRow* row = kLongOptionRows; row->name != nullptr; ++row)
        PrintItem(row->name, row->help);
    PrintLines(kLongHelpTail);
}
