// The table of the program's options and the look-ups in it.
#include "tool/options.h"

#include <cstring>

// Both walks over the leading options, the early one and the one that sets the run's switches,
// look letters up here, so they agree on where a group ends. A non-null second field makes the
// rest of the argument the letter's value: in "-qw5" the w takes "5". New rows go before the null
// row, which stops the search.
const OptionRow kOptionRows[] = {
    {"l", "LOGFILE", OptionEffect::kLog,
     "copy every message of the run into LOGFILE, appending to it"},
    {"n", nullptr, OptionEffect::kDryRun,
     "dry run: open, lock, read and check every file, write none"},
    {"q", nullptr, OptionEffect::kQuiet, "quiet: the change lines go to the log only"},
    {"s", nullptr, OptionEffect::kSilent,
     "silent: -q, and no banner, elapsed time or closing empty line"},
    {"u", nullptr, OptionEffect::kKeepUnchanged,
     "leave a file that already holds the new time unwritten"},
    {"v", nullptr, OptionEffect::kVerbose, "verbose: accepted, changes no output"},
    {"w", "SECONDS", OptionEffect::kWait,
     "wait up to SECONDS (0-65535) for a file another program holds"},
    {"+", nullptr, OptionEffect::kNone,
     "raise the debug level: failed system calls in full detail"},
    {"h?H", nullptr, OptionEffect::kHelp,
     "show the help screen and change nothing (exit status 123)"},
    {nullptr, nullptr, OptionEffect::kNone, nullptr},
};

const LongOptionRow kLongOptionRows[] = {
    {"--help", LongOption::kHelp, "show this text"},
    {"--version", LongOption::kVersion, "show the version and the licence"},
    {nullptr, LongOption::kNone, nullptr},
};

const OptionRow* FindOptionLetter(char letter) {
    // strchr also finds a string's terminating null, so without this test '\0' would match the
    // first row.
    if (letter == '\0') return nullptr;
    for (const OptionRow* row = kOptionRows; row->letters != nullptr; ++row)
        if (std::strchr(row->letters, letter) != nullptr) return row;
    return nullptr;
}

// The whole argument must match, case included: "--Help" gives kNone and is then read as a letter
// group, whose first letter '-' is in no row.
LongOption FindLongOption(const char* arg) {
    for (const LongOptionRow* row = kLongOptionRows; row->name != nullptr; ++row)
        if (std::strcmp(arg, row->name) == 0) return row->option;
    return LongOption::kNone;
}
