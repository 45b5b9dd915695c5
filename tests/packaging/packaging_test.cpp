// The manual page: it renders without a warning and documents what a sysop
// relies on (every exit status, the environment, the sections of a man page).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "packaging/packaging_util.h"
#include "support/run_program.h"
#include "support/stream_capture.h"
#include "tool/banner.h"
#include "tool/options.h"

namespace {

const std::string kManPage = std::string(TORNAVEL_SOURCE_DIR) + "/docs/tornavel.1";
const std::string kReadme = std::string(TORNAVEL_SOURCE_DIR) + "/README.md";

using packaging::FindOnPath;
using packaging::ReadLines;

// The lines of one section: after its ".SH" line, up to the next ".SH".
std::vector<std::string> Section(const std::vector<std::string>& lines,
                                 const std::string& heading) {
    std::vector<std::string> body;
    bool inside = false;
    for (const auto& line : lines) {
        if (line.rfind(".SH", 0) == 0) {
            if (inside) break;
            std::string name = line.substr(3);
            name.erase(0, name.find_first_not_of(' '));
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            inside = name == heading;
            continue;
        }
        if (inside) body.push_back(line);
    }
    return body;
}

// The tags of a section's ".TP" items whose tag line is ".B <tag>".
std::set<std::string> ItemTags(const std::vector<std::string>& body) {
    std::set<std::string> tags;
    for (size_t i = 0; i + 1 < body.size(); ++i) {
        if (body[i] != ".TP") continue;
        const std::string& tag = body[i + 1];
        if (tag.rfind(".B ", 0) == 0) tags.insert(tag.substr(3));
    }
    return tags;
}

class ManPageRender : public ::testing::TestWithParam<const char*> {};

TEST_P(ManPageRender, GroffReportsNoWarning) {
    std::string groff = FindOnPath("groff");
    if (groff.empty()) GTEST_SKIP() << "groff is not installed; the manual page was not rendered";
    std::vector<std::string> argv = {groff, "-man", "-ww", "-z"};
    if (*GetParam() != '\0') argv.push_back(GetParam());
    argv.push_back(kManPage);

    RunResult r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

// The default device, the terminal device that man(1) uses, and the text of
// the Windows download.
INSTANTIATE_TEST_SUITE_P(Devices, ManPageRender, ::testing::Values("", "-Tutf8", "-rwindows=1"));

// The manual of the Windows download leaves out what applies to Unix only,
// which the page itself keeps.
TEST(ManPage, TheWindowsTextLeavesOutUnixOnlyParts) {
    std::string groff = FindOnPath("groff");
    if (groff.empty()) GTEST_SKIP() << "groff is not installed; the manual page was not rendered";
    const std::regex unixOnly("cron|systemd|systemctl|journalctl|dpkg|/usr/share/doc",
                              std::regex::icase);
    for (const bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "Windows" : "Unix");
        std::vector<std::string> argv = {groff, "-man", "-Tascii", "-P-cbou"};
        if (windows) argv.push_back("-rwindows=1");
        argv.push_back(kManPage);
        RunResult r = RunProgram(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        size_t unixLines = 0;
        for (const auto& line : packaging::SplitLines(r.out)) {
            if (!std::regex_search(line, unixOnly)) continue;
            ++unixLines;
            if (windows) ADD_FAILURE() << "Unix only: " << line;
        }
        if (!windows) {
            EXPECT_GE(unixLines, 5u);
        }
        const bool readme = r.out.find("README.txt") != std::string::npos;
        EXPECT_EQ(readme, windows);
    }
}

// The page as a reader of one rendering sees it, its words joined by single
// blanks (no hyphenation, one line per paragraph).
std::string RenderedWords(const std::string& groff, bool windows) {
    std::vector<std::string> argv = {groff, "-man", "-Tascii", "-P-cbou", "-rHY=0", "-rLL=1000n"};
    if (windows) argv.push_back("-rwindows=1");
    argv.push_back(kManPage);
    RunResult r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string words;
    std::istringstream in(r.out);
    for (std::string word; in >> word;) words += word + " ";
    return words;
}

// Who expands the wild cards: the shell on Unix; on Windows, whose command
// prompt hands them over as they are, the program itself.
TEST(ManPage, EachRenderingSaysWhoExpandsTheWildCards) {
    std::string groff = FindOnPath("groff");
    if (groff.empty()) GTEST_SKIP() << "groff is not installed; the manual page was not rendered";
    const std::string posix = RenderedWords(groff, false);
    const std::string windows = RenderedWords(groff, true);
    EXPECT_NE(posix.find("are expanded by the shell"), std::string::npos);
    EXPECT_EQ(windows.find("by the shell"), std::string::npos)
        << "the Windows text says that a shell expands the wild cards";
    EXPECT_NE(windows.find("are expanded by the program itself, in every part of a name"),
              std::string::npos);
}

TEST(ManPage, HasTheSectionsOfACommandPage) {
    std::vector<std::string> lines = ReadLines(kManPage);
    ASSERT_FALSE(lines.empty()) << kManPage;
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "VALUE FORMS",
                                "EXIT STATUS", "SIGNALS", "LOCKING", "FILES", "ENVIRONMENT",
                                "EXAMPLES", "AUTHOR", "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"}) {
        EXPECT_FALSE(Section(lines, heading).empty()) << "missing section " << heading;
    }
}

TEST(ManPage, NamesEveryExitStatus) {
    std::set<std::string> codes = ItemTags(Section(ReadLines(kManPage), "EXIT STATUS"));
    std::set<std::string> expected = {"0",   "1",   "2",   "3",   "4",   "5",  "6",
                                      "123", "251", "252", "253", "254", "255"};
    EXPECT_EQ(codes, expected);
}

TEST(ManPage, NamesTheTimeZoneVariable) {
    std::set<std::string> names = ItemTags(Section(ReadLines(kManPage), "ENVIRONMENT"));
    EXPECT_EQ(names.count("TZ"), 1u);
}

// The cron line runs dst five minutes past every hour.
TEST(ManPage, ExamplesHoldTheCronLine) {
    std::vector<std::string> body = Section(ReadLines(kManPage), "EXAMPLES");
    bool cron = false;
    for (const auto& line : body)
        if (line.rfind("5 * * * * ", 0) == 0 && line.find(" dst ") != std::string::npos)
            cron = true;
    EXPECT_TRUE(cron) << "no crontab line that runs dst every hour";
}

TEST(ManPage, DescribesTheDryRun) {
    std::set<std::string> options = ItemTags(Section(ReadLines(kManPage), "OPTIONS"));
    EXPECT_EQ(options.count("\\-n"), 1u);
}

// Every option has an item of its own, the ones added to the DOS set too,
// and so have the two words of the value.
TEST(ManPage, ListsEveryOptionAndValueWord) {
    const std::vector<std::string> lines = ReadLines(kManPage);
    const auto tagLines = [&lines](const std::string& heading) {
        std::string tags;
        const std::vector<std::string> body = Section(lines, heading);
        for (size_t i = 0; i + 1 < body.size(); ++i)
            if (body[i] == ".TP") tags += body[i + 1] + "\n";
        return tags;
    };
    const std::string options = tagLines("OPTIONS");
    for (const char* option : {"\\-?", "\\-h", "\\-H", "\\-n", "\\-q", "\\-s", "\\-u", "\\-v",
                               "\\-+", "\\-l", "\\-w", "\\-\\-version", "\\-\\-help"})
        EXPECT_NE(options.find(option), std::string::npos) << "no item for " << option;
    const std::set<std::string> words = ItemTags(Section(lines, "VALUE FORMS"));
    EXPECT_EQ(words.count("dst"), 1u);
    EXPECT_EQ(words.count("utc"), 1u);
}

// The options of the table of options, which the option scan and "--help"
// read: "-n", "-?", "--help".
std::set<std::string> OptionsOfTheTable() {
    std::set<std::string> names;
    for (const OptionRow* row = kOptionRows; row->letters != nullptr; ++row)
        for (const char* letter = row->letters; *letter != '\0'; ++letter)
            names.insert(std::string("-") + *letter);
    for (const LongOptionRow* row = kLongOptionRows; row->name != nullptr; ++row)
        names.insert(row->name);
    return names;
}

// Every match of `pattern`'s first group in `text`, with `prefix` before it.
void InsertMatches(const std::string& text, const std::regex& pattern, const std::string& prefix,
                   std::set<std::string>* names) {
    for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m)
        names->insert(prefix + (*m)[1].str());
}

// The manual page's OPTIONS items and the README's option table name the
// options of the table, each of them and no other, so that neither can
// drift from the program or from "--help".
TEST(ManPage, OptionsAreThoseOfTheTable) {
    std::set<std::string> items;
    const std::vector<std::string> body = Section(ReadLines(kManPage), "OPTIONS");
    // A tag such as ".BR \-? \", \" \-h" or ".BI \-w seconds" or ".B \-\-help".
    const std::regex option(R"(\\-(\\-[a-z]+|[^\\\s]))");
    for (size_t i = 0; i + 1 < body.size(); ++i)
        if (body[i] == ".TP") InsertMatches(body[i + 1], option, "-", &items);
    // "-\\-help" is "--help".
    std::set<std::string> names;
    for (const std::string& item : items)
        names.insert(item.rfind("-\\-", 0) == 0 ? "--" + item.substr(3) : item);
    EXPECT_EQ(names, OptionsOfTheTable());
}

TEST(Readme, TheOptionTableHoldsTheOptionsOfTheTable) {
    std::set<std::string> listed;
    bool table = false;
    const std::regex option("`(-[^`]+)`");
    for (const std::string& line : ReadLines(kReadme)) {
        if (line == "| Option | Effect |") table = true;
        if (!table) continue;
        if (line.empty()) break;
        if (line.rfind("| `", 0) != 0) continue;
        InsertMatches(line.substr(0, line.find(" |", 2)), option, "", &listed);
    }
    EXPECT_EQ(listed, OptionsOfTheTable());
}

// The exit statuses that "--help" lists ("1-6" a range of them) are those
// of the manual page's EXIT STATUS section.
TEST(ManPage, ExitStatusesAreThoseOfTheLongHelp) {
    std::string help;
    {
        StreamCapture out({stdout});
        PrintHelp("tornavel");
        help = out.Text();
    }
    std::set<std::string> listed;
    bool inside = false;
    for (const std::string& line : packaging::SplitLines(help)) {
        if (line == "Exit status:") inside = true;
        if (!inside || line.size() < 3 || line[2] < '0' || line[2] > '9') continue;
        const std::string first = line.substr(2, line.find(' ', 2) - 2);
        const size_t dash = first.find('-');
        const int from = std::stoi(first.substr(0, dash));
        const int to = dash == std::string::npos ? from : std::stoi(first.substr(dash + 1));
        for (int code = from; code <= to; ++code) listed.insert(std::to_string(code));
    }
    EXPECT_EQ(listed, ItemTags(Section(ReadLines(kManPage), "EXIT STATUS")));
}

// A sysop's cron line mails only failed runs, with -s: chronic would hide a
// log that could not be opened (the exit status stays 0). The systemd timer
// is named.
TEST(ManPage, ExamplesShowSilentCronLinesAndTheTimer) {
    bool silent = false;
    bool timer = false;
    for (const auto& line : Section(ReadLines(kManPage), "EXAMPLES")) {
        if (line.rfind("5 * * * * ", 0) == 0) {
            EXPECT_EQ(line.find("chronic"), std::string::npos) << line;
            if (line.find(" \\-s ") != std::string::npos) silent = true;
        }
        if (line.find("OnCalendar=") != std::string::npos) timer = true;
    }
    EXPECT_TRUE(silent) << "no crontab line with -s";
    EXPECT_TRUE(timer) << "no OnCalendar= of the timer";
}

// The Windows notes say what a sysop meets there: names in UTF-8 in the log
// and in pipes, the quoted long-path prefix, the character devices.
TEST(ManPage, WindowsNotesTellHowNamesGo) {
    std::string text;
    for (const auto& line : Section(ReadLines(kManPage), "WINDOWS NOTES")) text += line + "\n";
    for (const char* what : {"UTF-8", "byte-order mark", "\\e\\e?\\e", "32,767", "COM1"}) {
        EXPECT_NE(text.find(what), std::string::npos) << what;
    }
}

// Filled text wraps by itself; the examples (no-fill) must fit by their
// own length, on a terminal of 80 columns.
TEST(ManPage, RenderedLinesFitEightyColumns) {
    std::string groff = FindOnPath("groff");
    if (groff.empty()) GTEST_SKIP() << "groff is not installed; the manual page was not rendered";
    RunResult r = RunProgram({groff, "-man", "-Tascii", "-P-cbou", kManPage});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = packaging::SplitLines(r.out);
    ASSERT_GT(lines.size(), 100u);
    for (const auto& line : lines) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
