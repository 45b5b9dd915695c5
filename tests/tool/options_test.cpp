// The table of options and "--help", which is made from it: every row is a
// line of the text, the text fits 80 columns and says what a sysop needs
// (the value forms, the exit statuses, the manual).
#include "tool/options.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/help_text.h"
#include "support/stream_capture.h"
#include "tool/banner.h"

namespace {

// What "--help" prints, with `progPath` as the program's path.
std::string LongHelp(const char* progPath) {
    StreamCapture out({stdout});
    PrintHelp(progPath);
    return out.Text();
}

// The lines of "--help".
std::vector<std::string> LongHelpLines() {
    std::vector<std::string> lines;
    std::istringstream text(LongHelp("tornavel"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// The forms of a row as "--help" shows them: "-wSECONDS", "-h, -?, -H".
std::string FormsOf(const OptionRow& row) {
    std::string forms;
    for (const char* letter = row.letters; *letter != '\0'; ++letter) {
        if (!forms.empty()) forms += ", ";
        forms += std::string("-") + *letter + (row.value ? row.value : "");
    }
    return forms;
}

// The line of an item: its first column in ten places, then its text.
std::string ItemLine(const std::string& first, const std::string& help) {
    return "  " + first + std::string(first.size() < 10 ? 10 - first.size() : 0, ' ') + "  " + help;
}

TEST(LongHelp, HasALineForEveryRowOfTheTableInItsOrder) {
    const std::vector<std::string> lines = LongHelpLines();
    std::vector<std::string> expected;
    for (const OptionRow* row = kOptionRows; row->letters != nullptr; ++row)
        expected.push_back(ItemLine(FormsOf(*row), row->help));
    for (const LongOptionRow* row = kLongOptionRows; row->name != nullptr; ++row)
        expected.push_back(ItemLine(row->name, row->help));
    // The option lines follow the heading, one after the other.
    size_t at = 0;
    while (at < lines.size() && lines[at].rfind("Options", 0) != 0) ++at;
    ASSERT_LT(at + expected.size(), lines.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[at + 1 + i], expected[i]);
    // No other line is an option's.
    size_t optionLines = 0;
    for (const std::string& line : lines) optionLines += line.rfind("  -", 0) == 0;
    EXPECT_EQ(optionLines, expected.size());
}

TEST(LongHelp, IsTheUsageLineAndTheSummary) {
    EXPECT_EQ(LongHelp("/usr/bin/tornavel"),
              std::string("Usage: /usr/bin/tornavel") + kUsageTail + kLongHelp);
}

TEST(LongHelp, FitsEightyColumnsWithoutTabs) {
    for (const std::string& line : LongHelpLines()) {
        EXPECT_LE(line.size(), 80u) << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    }
}

// The value forms, every exit status with its first column, and where the
// manual is.
TEST(LongHelp, NamesTheValueFormsTheExitStatusesAndTheManual) {
    std::set<std::string> firsts;
    bool manual = false;
    for (const std::string& line : LongHelpLines()) {
        if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ')
            firsts.insert(line.substr(2, line.find(' ', 2) - 2));
        if (line.find("tornavel(1)") != std::string::npos &&
            line.find("tornavel.txt") != std::string::npos)
            manual = true;
    }
    for (const char* first : {"hh:mm", "hh", "dst", "utc", "0", "1-6", "123", "251-255", "signal"})
        EXPECT_EQ(firsts.count(first), 1u) << first;
    EXPECT_TRUE(manual);
}

// Each letter has one row, and NUL is none.
TEST(OptionTable, EveryLetterIsInOneRow) {
    std::set<char> letters;
    for (const OptionRow* row = kOptionRows; row->letters != nullptr; ++row) {
        EXPECT_NE(row->help, nullptr);
        for (const char* letter = row->letters; *letter != '\0'; ++letter) {
            EXPECT_TRUE(letters.insert(*letter).second) << *letter;
            EXPECT_EQ(FindOptionLetter(*letter), row);
        }
    }
    EXPECT_EQ(FindOptionLetter('\0'), nullptr);
    EXPECT_EQ(FindOptionLetter('x'), nullptr);
}

TEST(OptionTable, LongOptionsAreWholeArguments) {
    EXPECT_EQ(FindLongOption("--help"), LongOption::kHelp);
    EXPECT_EQ(FindLongOption("--version"), LongOption::kVersion);
    for (const char* other : {"--HELP", "--help=all", "--", "--x", "-help", "--versions", ""})
        EXPECT_EQ(FindLongOption(other), LongOption::kNone) << other;
}

}  // namespace
