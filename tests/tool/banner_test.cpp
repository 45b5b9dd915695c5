// Version text, banner, usage, help text, the pager and the no-action screen.
#include "tool/banner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "file/moFile.h"
#include "runtime/globals.h"
#include "support/help_text.h"
#include "support/scripted_console.h"
#include "support/stream_capture.h"
#include "support/temp_dir.h"
#include "tool/build_info.h"

namespace {

// The pager's prompt goes to standard error, so a test that expects it between the lines has to
// capture both streams together.
const char kPagePrompt[] = "press any key for next page (timeout 66 seconds) -=> \n";
const char kExitPrompt[] = "\nNo action taken, timeout 66 seconds, or press any key to exit -=> \n";

// The banner as the build prints it; its date is checked for its form.
const std::regex kBanner(kBannerPattern);

std::string Banner() {
    // Text() flushes and reads while the capture is alive; standard output is back in place when
    // the function returns.
    StreamCapture out({stdout});
    PrintBanner(stdout);
    return out.Text();
}

// ---- version text ----

// Puts the program name and the version text back afterwards.
class VersionTextTest : public ::testing::Test {
  protected:
    // MakeVersionText fills the buffer only when it is empty, so each test starts from an empty
    // one, whatever ran before it.
    void SetUp() override { VersionText[0] = '\0'; }
    void TearDown() override {
        ProgName = savedName;
        VersionText[0] = '\0';
    }
    // Initialised when the fixture is constructed, before the test body can rename the program.
    const char* savedName = ProgName;
};

TEST_F(VersionTextTest, IsFilledOnceFromTheProgramName) {
    MakeVersionText();
    EXPECT_STREQ(VersionText, "Tornavel v0.10");
    // A marker that no fill would produce: if the second call wrote again, the marker would be
    // gone.
    std::strcpy(VersionText, "kept");
    MakeVersionText();
    EXPECT_STREQ(VersionText, "kept");
}

TEST_F(VersionTextTest, SetProgNameRenamesAndRefills) {
    MakeVersionText();
    SetProgName("Other");
    EXPECT_STREQ(ProgName, "Other");
    EXPECT_STREQ(VersionText, "Other v0.10");
    // rfind with position 0 tests for a prefix: the banner opens with an empty line, then the new
    // name.
    EXPECT_EQ(Banner().rfind("\nOther v0.10 ", 0), 0u);
}

TEST_F(VersionTextTest, ALongNameIsCutToTheBuffer) {
    // 200 characters are more than the buffer holds, so the name alone fills it up to the final
    // zero and the version part drops out.
    const std::string name(200, 'N');
    SetProgName(name.c_str());
    EXPECT_EQ(std::strlen(VersionText), sizeof VersionText - 1);
    EXPECT_EQ(std::string(VersionText), name.substr(0, sizeof VersionText - 1));
}

// ---- banner ----

TEST(Banner, HasItsTwoLinesAndTheEmptyLines) {
    const std::string text = Banner();
    // regex_match needs the whole text to fit the pattern, so extra output before or after the
    // banner fails too.
    EXPECT_TRUE(std::regex_match(text, kBanner)) << text;
    EXPECT_STREQ(VersionText, "Tornavel v0.10");  // filled on the way
    EXPECT_NE(text.find(std::string(" ") + kPlatformTag + " - "), std::string::npos);
}

// _WIN64 is tested first because some compilers for 64-bit Windows define __x86_64__ as well.
TEST(Banner, PlatformTagNamesTheTarget) {
#if defined(_WIN64)
    EXPECT_STREQ(kPlatformTag, "win64");
#elif defined(__x86_64__)
    EXPECT_STREQ(kPlatformTag, "x86_64");
#elif defined(__i386__)
    EXPECT_STREQ(kPlatformTag, "i386");
#elif defined(__aarch64__)
    EXPECT_STREQ(kPlatformTag, "aarch64");
#else
    GTEST_SKIP() << "no expectation for this target";
#endif
}

TEST(Banner, OnStandardErrorBothStreamsAreFlushed) {
    StreamCapture out({stdout});
    StreamCapture err({stderr});
    // The text has no line end, so it stays in the stdio buffer under line buffering as well as
    // full buffering until something flushes it.
    std::fputs("pending", stdout);
    PrintBanner(stderr);
    // Without a flush of its own by the test: the banner flushed both.
    EXPECT_EQ(out.Written(), "pending");
    EXPECT_TRUE(std::regex_match(err.Written(), kBanner)) << err.Written();
}

TEST(Banner, WriteBannerWritesTheSameLinesIntoAFile) {
    TempDir dir;
    const std::string path = dir.File("banner.txt");
    moFile* file = new moFile(path.c_str(), 512);
    ASSERT_NE(file->Open(dos::kOpenWrOnly | dos::kOpenCreate | dos::kOpenBinary, dos::kShareDenyWr,
                         dos::kPermRW),
              -1);
    WriteBanner(file);
    // The file is closed before it is read back, so the comparison sees its final contents.
    EXPECT_EQ(file->Close(), 0);
    delete file;
    EXPECT_EQ(dir.Read("banner.txt"), Banner());
}

// Seconds since 1970-01-01 00:00 UTC and the date expected for them.
struct DateCase {
    uint64_t seconds;
    const char* text;
};

TEST(Banner, BuildDayFromAnEpochReadsAsTheCompilerWritesIt) {
    static_assert(DateFromEpoch(0).text[0] == 'J', "usable at compile time");
    // The values sit on day boundaries: 86399 is the last second of the first day and 86400 the
    // first of the next. 951782400 and 951868799 are the two ends of the leap day in 2000, and
    // 253402300799, the last second of 9999, does not fit in 32 bits. Days below ten are padded
    // with a space, as in __DATE__.
    const DateCase cases[] = {
        {0, "Jan  1 1970"},          {86399, "Jan  1 1970"},        {86400, "Jan  2 1970"},
        {951782400, "Feb 29 2000"},  {951868799, "Feb 29 2000"},    {1766361600, "Dec 22 2025"},
        {1798761599, "Dec 31 2026"}, {253402300799, "Dec 31 9999"},
    };
    for (const DateCase& c : cases)
        EXPECT_STREQ(DateFromEpoch(c.seconds).text, c.text) << c.seconds;
}

// ---- usage and help text ----

TEST(Usage, ShowsTheProgramPathExactlyAsGiven) {
    // The percent signs in the second path must come out unchanged, which would fail if the path
    // were used as a printf format.
    for (const char* path : {"C:\\TOOLS\\TORNAVEL.EXE", "./odd dir/%s%n/tornavel", "t"}) {
        StreamCapture out({stdout});
        PrintUsage(path);
        EXPECT_EQ(out.Text(), std::string("Usage: ") + path + kUsageTail);
    }
}

TEST(HelpText, HasItsFifteenLines) {
    std::string joined;
    int count = 0;
    // The table ends with a null pointer, the same form of list that PageOut takes.
    for (const char* const* line = HelpText; *line != nullptr; ++line, ++count) {
        // A form feed at the start of a line would act as a page break in the pager instead of
        // being printed.
        EXPECT_NE((*line)[0], '\f');
        joined += *line;
        joined += '\n';
    }
    EXPECT_EQ(count, 15);
    EXPECT_EQ(joined, kHelp);
}

// ---- the pager ----

// The console answers every prompt at once; isatty says whether standard
// output is a terminal.
class PagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The flush runs while endOfInput is still false and no keys are scripted, so kbhit
        // reports nothing to it; its calls are then taken out of the count.
        KeyFlush();
        ScriptedConsole::kbhitCalls = 0;
        ScriptedConsole::terminal = 1;
        ScriptedConsole::endOfInput = true;  // a key is always there
    }
    // PageOut's output, standard error's prompts in their places.
    std::string Page(const std::vector<std::string>& lines, int16_t pageLength, int16_t linesUsed) {
        std::vector<const char*> list;
        // The list borrows the strings' memory, which is valid because `lines` outlives the call
        // to PageOut.
        for (const std::string& line : lines) list.push_back(line.c_str());
        list.push_back(nullptr);
        // One capture for both streams keeps the order of writing, so the result shows after which
        // line each prompt came.
        StreamCapture both({stdout, stderr});
        PageOut(list.data(), pageLength, linesUsed);
        return both.Text();
    }
    ScriptedConsole console;
};

std::vector<std::string> Numbered(int from, int to) {
    std::vector<std::string> lines;
    // Both ends are included, so Numbered(1, 30) gives 30 lines and index 2 holds "L3".
    for (int i = from; i <= to; ++i) lines.push_back("L" + std::to_string(i));
    return lines;
}

// The lines printed, with a page prompt after each line named in `after`.
std::string Expect(const std::vector<std::string>& lines, const std::vector<std::string>& after) {
    std::string text;
    for (const std::string& line : lines) {
        // A form feed line controls paging and is never printed itself.
        if (line[0] == '\f') continue;
        text += line + "\n";
        // Whole lines are compared, so "L2" does not match "L20"; a text that occurs twice in
        // `lines` would get a prompt each time.
        for (const std::string& a : after)
            if (a == line) text += kPagePrompt;
    }
    return text;
}

TEST_F(PagerTest, PromptsAfterEveryFullPageAlsoTheLast) {
    const auto lines = Numbered(1, 30);
    // 30 lines fill three pages of 10 exactly, and the prompt comes after L30 although nothing
    // follows it.
    EXPECT_EQ(Page(lines, 10, 0), Expect(lines, {"L10", "L20", "L30"}));
    EXPECT_EQ(ScriptedConsole::getchCalls, 3);  // each prompt takes its key
}

TEST_F(PagerTest, LinesAlreadyOnTheScreenShortenOnlyTheFirstPage) {
    const auto lines = Numbered(1, 30);
    // Four lines are taken, so the first page has room for 10 - 4 = 6 and ends at L6. The next
    // pages hold 10 again, and the four lines after L26 fill no page.
    EXPECT_EQ(Page(lines, 10, 4), Expect(lines, {"L6", "L16", "L26"}));
}

TEST_F(PagerTest, PageLengthZeroMeansTwentyFour) {
    const auto lines = Numbered(1, 50);
    // Two pages of 24 end at L24 and L48; the remaining two lines bring no prompt.
    EXPECT_EQ(Page(lines, 0, 0), Expect(lines, {"L24", "L48"}));
}

TEST_F(PagerTest, AFormFeedLineEndsThePage) {
    auto lines = Numbered(1, 60);
    lines[2] = "\f";  // position 3
    // The form feed takes the place of L3 and ends the first page after L2, well before its 25 - 4
    // = 21 lines are used. Counting then starts afresh: L4 to L28 are 25 lines, L29 to L53 another
    // 25, and the last seven bring no prompt.
    EXPECT_EQ(Page(lines, 25, 4), Expect(lines, {"L2", "L28", "L53"}));
}

TEST_F(PagerTest, AFormFeedRightAtAPageBoundaryMakesNoEmptyPage) {
    const std::vector<std::string> lines = {"a", "b", "c", "\f", "d", "e", "f", "\f"};
    // The page of three is already full at "c", so the form feed behind it must not prompt a
    // second time; the one at the very end behaves the same after "f".
    EXPECT_EQ(Page(lines, 3, 0), Expect(lines, {"c", "f"}));
}

TEST_F(PagerTest, NoPromptAndNoWaitWhenStandardOutputIsNoTerminal) {
    ScriptedConsole::terminal = 0;
    auto lines = Numbered(1, 30);
    // Even a form feed brings no prompt here; its line just drops out of the output.
    lines[4] = "\f";
    EXPECT_EQ(Page(lines, 10, 0), Expect(lines, {}));
    EXPECT_EQ(
        ScriptedConsole::kbhitCalls + ScriptedConsole::getchCalls + ScriptedConsole::clockCalls, 0);
}

TEST_F(PagerTest, APromptWithoutAKeyWaitsSixtySixSeconds) {
    ScriptedConsole::endOfInput = false;
    // Each clock reading is one second after the last, so the wait passes without real time going
    // by.
    ScriptedConsole::step = 1000;
    EXPECT_EQ(Page({"x"}, 1, 0), "x\n" + std::string(kPagePrompt));
    EXPECT_EQ(ScriptedConsole::clockCalls, 67);  // the start, then 1 s .. 66 s
    // One fewer than the readings after the start: the reading of 66 s ends the wait before the
    // keyboard is asked again.
    EXPECT_EQ(ScriptedConsole::kbhitCalls, 65);
}

// ---- the no-action screen ----

TEST_F(PagerTest, HelpOnAFileHasBannerUsageAndHelpAndNoPrompt) {
    ScriptedConsole::terminal = 0;
    StreamCapture out({stdout});
    StreamCapture err({stderr});
    ShowHelp("/opt/bin/tornavel");
    const std::string text = out.Text();
    const std::string tail = std::string("Usage: /opt/bin/tornavel") + kUsageTail + kHelp;
    ASSERT_GT(text.size(), tail.size());
    // The usage and help text are matched exactly from the end, and what is left in front must be
    // the banner and nothing else.
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_TRUE(std::regex_match(text.substr(0, text.size() - tail.size()), kBanner));
    EXPECT_EQ(err.Text(), "");
    EXPECT_EQ(
        ScriptedConsole::kbhitCalls + ScriptedConsole::getchCalls + ScriptedConsole::clockCalls, 0);
}

TEST_F(PagerTest, HelpOnATerminalEndsWithTheTimedPrompt) {
    StreamCapture both({stdout, stderr});
    ShowHelp("tornavel");
    // The comparison covers the whole text, so it also shows that no banner and no page prompt are
    // written on a terminal.
    EXPECT_EQ(both.Text(), std::string("Usage: tornavel") + kUsageTail + kHelp + kExitPrompt);
    EXPECT_EQ(ScriptedConsole::getchCalls, 1);
}

TEST_F(PagerTest, HelpOnATerminalGoesOnAfterSixtySixSeconds) {
    ScriptedConsole::endOfInput = false;
    ScriptedConsole::step = 1000;
    StreamCapture both({stdout, stderr});
    ShowHelp("tornavel");
    EXPECT_EQ(both.Text(), std::string("Usage: tornavel") + kUsageTail + kHelp + kExitPrompt);
    EXPECT_EQ(ScriptedConsole::kbhitCalls, 65);
    // On a timeout no key is read; a getch call here would wait for one.
    EXPECT_EQ(ScriptedConsole::getchCalls, 0);
}

}  // namespace
