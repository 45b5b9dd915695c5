// The examples of the documents as data: the indented blocks of the README and
// of the README for Windows, the example blocks of the manual page, and the
// transcripts among them (a prompt line with its command, then the lines the
// command prints), with the comparison of what a transcript shows against
// what a run printed.
#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace docs {

// The lines of a file, without their line ends; empty when it cannot be read.
std::vector<std::string> ReadLines(const std::string& file);

// One example block: the number of its first line in the document and its
// lines as shown.
struct Block {
    size_t line = 0;
    std::vector<std::string> lines;
};

// The blocks of a Markdown or plain-text document that are indented by four
// blanks (after a line that is empty or not indented so), without the
// indent; a block ends at a line indented less, and its empty lines at the end
// are not part of it.
std::vector<Block> IndentedBlocks(const std::vector<std::string>& lines);

// The text of a manual page's line with its escapes resolved: \- \e \(aq
// \(dq \(rs \& \% \(em. Any other escape is left out and named in `error`.
std::string DecodeRoff(const std::string& text, std::string* error);

// The .EX/.EE blocks of a manual page, decoded; a line whose escapes cannot be
// decoded is named in `errors` ("line N: ...").
std::vector<Block> ManExampleBlocks(const std::vector<std::string>& lines,
                                    std::vector<std::string>* errors);

// One command of a transcript and the lines it is shown to print.
struct Step {
    size_t line = 0;
    std::string command;
    std::vector<std::string> shown;
};

// A block that begins with a prompt: every line that begins with `prompt` is
// a command, the lines up to the next one are what it prints.
struct Transcript {
    size_t line = 0;
    std::vector<Step> steps;
};

std::vector<Transcript> Transcripts(const std::vector<Block>& blocks, const std::string& prompt);

// A line with what a transcript cannot show as it is put in a form of its
// own: the architecture of the banner ("<arch>"), the build date ("<build
// date>") and the elapsed time ("active: <time>").
std::string Masked(const std::string& line);

// True when `actual` is what `shown` shows, line by line after masking, a
// line "..." standing for any number of lines; empty lines at the end of
// either are not compared.
bool Matches(const std::vector<std::string>& shown, const std::vector<std::string>& actual);

// A shown line that names a build date ("(c) Dec 24 2026 the ..."), which
// changes with every build and so must not be shown.
bool ShowsABuildDate(const std::string& line);

// A folder that the documents show, and the folder that stands in for it.
struct Move {
    std::string shown;
    std::string real;
};

// `command` with every path that begins with the shown folder of one of
// `moves` beginning with its real folder instead: a shown folder counts where
// it stands as a word of its own (at the start, after a blank, a quote, "=",
// "<", ">" or an option "-l") and is followed by the end, `separator` or a
// blank; the longest one that fits counts.
std::string Moved(const std::string& command, const std::vector<Move>& moves, char separator);

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to);

// The lines of `text`, which may end in CR LF.
std::vector<std::string> Lines(const std::string& text);

// The output of a run of several commands split at `marker` lines: what
// each command printed, as lines.
std::vector<std::vector<std::string>> SplitAtMarkers(const std::string& output,
                                                     const std::string& marker);

// A report of a step whose output differs from what is shown.
std::string Difference(const std::string& document, const Step& step,
                       const std::vector<std::string>& actual);

}  // namespace docs
