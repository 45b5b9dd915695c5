// The program's options as one table: the option scan, the scan of the
// leading options before the log is opened, and "--help" all read it, so
// that a letter cannot be known to one of them and not to the others.
#pragma once

// What an option letter does in the option scan.
enum class OptionEffect {
    kNone,           // "+": counted by the debug pre-scan, wherever it stands
    kHelp,           // the help screen, nothing changed
    kDryRun,         // check every file, write none
    kQuiet,          // the change lines into the log only
    kSilent,         // quiet, and nothing on the consoles but errors
    kKeepUnchanged,  // a file that already holds the time stays unwritten
    kVerbose,        // counted, read by nothing
    kLog,            // the log file, taken before the scan
    kWait,           // the seconds to wait for a file another program holds
};

// One row of the table: letters that do the same, with their help line.
struct OptionRow {
    const char* letters;  // one letter, or several with one meaning ("h?H")
    // The name of the value a letter takes ("LOGFILE"), or null. A letter
    // with a value ends its group: the rest of the argument is the value.
    const char* value;
    OptionEffect effect;
    const char* help;  // what "--help" says of it, one line
};

// The rows, in the order "--help" lists them, ended by a row with null
// letters.
extern const OptionRow kOptionRows[];

// The row of an option letter, or null for a letter the program does not
// know (NUL included).
const OptionRow* FindOptionLetter(char letter);

// The long options: each a whole argument among the leading options.
enum class LongOption { kNone, kHelp, kVersion };

struct LongOptionRow {
    const char* name;  // "--help"
    LongOption option;
    const char* help;
};

// In the order "--help" lists them, ended by a row with a null name.
extern const LongOptionRow kLongOptionRows[];

// The long option that the argument is, or kNone.
LongOption FindLongOption(const char* arg);
