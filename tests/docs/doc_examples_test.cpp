// The checker of the documents' transcripts itself: it finds the blocks and
// the steps, and a transcript that shows other lines than a run printed does
// not pass.
#include "docs/doc_examples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Covers both ways a block is refused or accepted: an indented line right after text starts none,
// one after an empty line does.
TEST(DocExamples, IndentedBlocksAndTheirTranscripts) {
    const std::vector<std::string> text = {
        "Some text.",
        "    not a block: it follows text",
        "",
        "    $ tornavel -n 0 /fd/event.fd",
        "    would change @-event from 06:00 to 00:00 in /fd/event.fd",
        "",
        "    $ echo $?",
        "    0",
        "",
        "More text.",
        "",
        "    plain code",
    };
    const std::vector<docs::Block> blocks = docs::IndentedBlocks(text);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].line, 4u);
    // The empty line between the two commands counts, the one before "More text." does not.
    EXPECT_EQ(blocks[0].lines.size(), 5u);
    const std::vector<docs::Transcript> transcripts = docs::Transcripts(blocks, "$ ");
    // "plain code" is a block as well, but does not begin with the prompt.
    ASSERT_EQ(transcripts.size(), 1u);
    ASSERT_EQ(transcripts[0].steps.size(), 2u);
    EXPECT_EQ(transcripts[0].steps[0].command, "tornavel -n 0 /fd/event.fd");
    // The empty line before the next prompt stays with the first step, because blank lines are
    // dropped at the end of a block, not of a step; Matches ignores it later.
    EXPECT_EQ(
        transcripts[0].steps[0].shown,
        (std::vector<std::string>{"would change @-event from 06:00 to 00:00 in /fd/event.fd", ""}));
    EXPECT_EQ(transcripts[0].steps[1].line, 7u);
    EXPECT_EQ(transcripts[0].steps[1].shown, std::vector<std::string>{"0"});
}

TEST(DocExamples, ManualPageBlocksAreDecoded) {
    const std::vector<std::string> page = {".PP",
                                           ".EX",
                                           "$ tornavel \\-n 0 /fd/event.fd",
                                           "can\\(aqt \\(dqx\\(dq \\e\\&",
                                           ".EE",
                                           ".EX",
                                           "\\fBbold\\fP",
                                           ".EE"};
    std::vector<std::string> errors;
    const std::vector<docs::Block> blocks = docs::ManExampleBlocks(page, &errors);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].line, 3u);
    EXPECT_EQ(blocks[0].lines,
              (std::vector<std::string>{"$ tornavel -n 0 /fd/event.fd", "can't \"x\" \\"}));
    // "\f" stands twice in the line, yet there is one entry, as errors are gathered per line.
    ASSERT_EQ(errors.size(), 1u) << "an escape that the checker cannot read is named";
    EXPECT_EQ(errors[0].rfind("line 7: ", 0), 0u) << errors[0];
}

// `run` and `shown` differ in the architecture, the build date, the elapsed time and an empty line
// at the end, none of which may count.
TEST(DocExamples, WhatIsMaskedAndWhatIsNot) {
    const std::vector<std::string> run = {
        "",
        "Tornavel v0.10 aarch64 - FrontDoor @-event start time changer",
        "(c) Jan  2 2027 the Tornavel developers",
        "",
        "changing @-event from 06:00 to 22:00 in /fd/event.fd",
        "active: 00:00:01.25",
        "",
    };
    std::vector<std::string> shown = {
        "",
        "Tornavel v0.10 x86_64 - FrontDoor @-event start time changer",
        "(c) <build date> the Tornavel developers",
        "",
        "changing @-event from 06:00 to 22:00 in /fd/event.fd",
        "active: 00:00:00.00",
    };
    EXPECT_TRUE(docs::Matches(shown, run));
    // "..." takes the first four lines of the run, the empty ones included.
    EXPECT_TRUE(docs::Matches(
        {"...", "changing @-event from 06:00 to 22:00 in /fd/event.fd", "active: 00:00:00.00"},
        run));
    EXPECT_TRUE(docs::ShowsABuildDate(run[2]));
    EXPECT_FALSE(docs::ShowsABuildDate(shown[2]));

    // Every other difference counts: a time, a path, a line more or less.
    for (const auto& [line, text] : std::vector<std::pair<size_t, std::string>>{
             {4, "changing @-event from 06:00 to 23:00 in /fd/event.fd"},
             {4, "changing @-event from 06:00 to 22:00 in /tmp/fd/event.fd"},
             {5, "active: 1 second"}}) {
        // Changes one line of a transcript that is known to match, so a failure can come from that
        // line alone. "active: 1 second" does not have the form of an elapsed time and so is not
        // masked.
        std::vector<std::string> wrong = shown;
        wrong[line] = text;
        EXPECT_FALSE(docs::Matches(wrong, run)) << text;
    }
    // Without its last line the transcript ends while the run still has the "active:" line left.
    std::vector<std::string> shorter(shown.begin(), shown.end() - 1);
    EXPECT_FALSE(docs::Matches(shorter, run));
    // "..." stands for whole lines, and no line of the run equals the text after it.
    EXPECT_FALSE(docs::Matches({"...", "would change @-event"}, run));
}

TEST(DocExamples, ShownFoldersAreMovedToTheTestsOwn) {
    const std::vector<docs::Move> moves = {
        {"/tmp/fd", "/R/tmp/fd"}, {"/fd", "/R/fd"}, {"/var/log/tornavel", "/R/log"}};
    // The folder is followed once by a blank and once by the separator; both end it.
    EXPECT_EQ(docs::Moved("mkdir -p /tmp/fd && cp samples/event.fd /tmp/fd/", moves, '/'),
              "mkdir -p /R/tmp/fd && cp samples/event.fd /R/tmp/fd/");
    // "-l" joins the option to its path without a blank, and what follows the folder is kept.
    EXPECT_EQ(
        docs::Moved("tornavel -s -l/var/log/tornavel/tornavel.log 7 /fd/event.fd", moves, '/'),
        "tornavel -s -l/R/log/tornavel.log 7 /R/fd/event.fd");
    // "/fdx" and "/tmp/fd2" go on after the folder's name, and "/fd" inside "/x/fd/a" does not
    // start a word; between quotes it does.
    EXPECT_EQ(docs::Moved("cat /fdx /x/fd/a /tmp/fd2 '/fd'", moves, '/'),
              "cat /fdx /x/fd/a /tmp/fd2 '/R/fd'");
    // With a backslash as the separator, the same rules hold for Windows paths.
    EXPECT_EQ(docs::Moved("TYPE C:\\FD\\EVENT.FD", {{"C:\\FD", "Z:\\t\\FD"}}, '\\'),
              "TYPE Z:\\t\\FD\\EVENT.FD");
}

// Two markers in a row give a step that printed nothing, and the empty line before the first
// marker is kept as output. CR LF and LF ends are mixed to show that both are read alike.
TEST(DocExamples, OutputSplitsAtMarkers) {
    EXPECT_EQ(docs::SplitAtMarkers("a\r\n\r\n@@\r\n@@\r\nb\n@@\n", "@@"),
              (std::vector<std::vector<std::string>>{{"a", ""}, {}, {"b"}}));
}

}  // namespace
