/*
 * Cuts example text into blocks and prompt steps, and compares what a step shows with what a run
 * printed. Lines go through IndentedBlocks or ManExampleBlocks and from there to Transcripts;
 * Moved can rewrite a step's command, SplitAtMarkers divides the output of several commands, and
 * Matches judges each part, with Difference for the report. Line numbers count from 1, so that a
 * report points into the document. Nothing is kept between calls except constant tables and
 * patterns.
 */
#include "docs/doc_examples.h"

#include <fstream>
#include <sstream>

namespace docs {

namespace {

constexpr char kIndent[] = "    ";
// Leaves out the terminating zero that sizeof counts, so the size is 4.
constexpr size_t kIndentSize = sizeof kIndent - 1;

// compare() clips the range to the line, so a line shorter than the indent is simply unequal.
bool Indented(const std::string& line) {
    return line.compare(0, kIndentSize, kIndent) == 0;
}

bool Blank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

void DropTrailingBlanks(std::vector<std::string>& lines) {
    while (!lines.empty() && Blank(lines.back())) lines.pop_back();
}

// The named escapes \(xx that the examples use, and what they stand for.
struct NamedEscape {
    const char* name;
    const char* text;
};
constexpr NamedEscape kNamedEscapes[] = {
    {"aq", "'"}, {"dq", "\""}, {"rs", "\\"}, {"em", "--"}, {"lq", "\""}, {"rq", "\""},
};

// Matches `shown` from `s` against `actual` from `a`; "..." takes any run
// of lines, the shortest first.
bool MatchFrom(const std::vector<std::string>& shown, size_t s,
               const std::vector<std::string>& actual, size_t a) {
    if (s == shown.size()) return a == actual.size();
    if (shown[s] == "...") {
        // `skip` may reach actual.size(), so "..." can also stand for no lines. For shown {"...",
        // "b"} and actual {"a", "b"}, skip 0 compares "b" with "a" and fails, skip 1 matches. Each
        // call moves on by one shown line, so the recursion ends.
        for (size_t skip = a; skip <= actual.size(); ++skip)
            if (MatchFrom(shown, s + 1, actual, skip)) return true;
        return false;
    }
    // The size test comes first and keeps actual[a] inside the list when the run printed fewer
    // lines.
    return a < actual.size() && Masked(shown[s]) == Masked(actual[a]) &&
           MatchFrom(shown, s + 1, actual, a + 1);
}

}  // namespace

std::vector<std::string> ReadLines(const std::string& file) {
    // Binary mode leaves CR LF as it stands on every platform, and the loop takes the CR off. If
    // the file cannot be opened, the first getline fails and the list stays empty.
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<Block> IndentedBlocks(const std::vector<std::string>& lines) {
    std::vector<Block> blocks;
    bool inside = false;
    bool mayStart = true;  // the line before is empty, or the document begins
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (inside && (Indented(line) || Blank(line))) {
            // A blank line may be shorter than the indent, so it is stored as empty instead of
            // being cut. It is kept for now, since more indented lines may follow.
            blocks.back().lines.push_back(Indented(line) ? line.substr(kIndentSize) : "");
            continue;
        }
        if (inside) {
            // The blank lines just before this line turn out to be the end of the block, not a gap
            // inside it. The line itself goes on to the checks below and, being neither indented
            // nor blank, sets mayStart to false.
            DropTrailingBlanks(blocks.back().lines);
            inside = false;
        }
        if (mayStart && Indented(line) && !Blank(line)) {
            blocks.push_back({i + 1, {line.substr(kIndentSize)}});
            inside = true;
            continue;
        }
        mayStart = Blank(line);
    }
    // A block that runs to the end of the document meets no line that would end it in the loop.
    if (inside) DropTrailingBlanks(blocks.back().lines);
    return blocks;
}

std::string DecodeRoff(const std::string& text, std::string* error) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 == text.size()) {
            *error = "a backslash at the end of the line";
            break;
        }
        // Steps past the backslash, so that the character after it is not read again as text or as
        // the start of another escape.
        const char c = text[++i];
        if (c == '-' || c == 'e') {
            out += c == '-' ? "-" : "\\";
        } else if (c == '&' || c == '%') {
            // zero-width: nothing to show
        } else if (c == '(' && i + 2 < text.size()) {
            // The two characters after the parenthesis are the name: for "\(aqt" it is "aq", and
            // the "t" is left for the next round.
            const std::string name = text.substr(i + 1, 2);
            i += 2;
            bool known = false;
            for (const NamedEscape& e : kNamedEscapes) {
                if (name == e.name) {
                    out += e.text;
                    known = true;
                }
            }
            if (!known) *error = "the escape \\(" + name;
        } else {
            *error = std::string("the escape \\") + c;
        }
    }
    return out;
}

std::vector<Block> ManExampleBlocks(const std::vector<std::string>& lines,
                                    std::vector<std::string>* errors) {
    std::vector<Block> blocks;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == ".EX") {
            // The request at index i is line i + 1, so the first line of the block is i + 2.
            blocks.push_back({i + 2, {}});
            inside = true;
        } else if (line == ".EE") {
            inside = false;
        } else if (inside && line.compare(0, 4, ".ie ") == 0) {
            // The page's Windows rendering of the line (".ie \n[windows]"):
            // the POSIX one follows in the ".el" request.
        } else if (inside) {
            // Takes ".el " off, so that the line reads like any other line of the block.
            const std::string text = line.compare(0, 4, ".el ") == 0 ? line.substr(4) : line;
            std::string error;
            blocks.back().lines.push_back(DecodeRoff(text, &error));
            if (!error.empty()) errors->push_back("line " + std::to_string(i + 1) + ": " + error);
        }
    }
    return blocks;
}

std::vector<Transcript> Transcripts(const std::vector<Block>& blocks, const std::string& prompt) {
    std::vector<Transcript> transcripts;
    for (const Block& block : blocks) {
        // Only the first line decides: a block that shows a prompt further down is no transcript.
        // This also ensures that steps.back() below has a step to add to.
        if (block.lines.empty() || block.lines[0].compare(0, prompt.size(), prompt) != 0) continue;
        Transcript t;
        t.line = block.line;
        for (size_t i = 0; i < block.lines.size(); ++i) {
            const std::string& line = block.lines[i];
            if (line.compare(0, prompt.size(), prompt) == 0) {
                t.steps.push_back({block.line + i, line.substr(prompt.size()), {}});
            } else {
                t.steps.back().shown.push_back(line);
            }
        }
        transcripts.push_back(t);
    }
    return transcripts;
}

std::string Masked(const std::string& line) {
    // The version is captured and put back, so a different version still counts as a difference;
    // just the word after it is masked.
    static const std::regex arch("^(Tornavel v[0-9.]+) \\S+ - FrontDoor ");
    // ".*" also takes the placeholder "<build date>", so a shown line that already has it masks to
    // the same text as a real date.
    static const std::regex date("^\\(c\\) .* the Tornavel developers$");
    static const std::regex elapsed("^active: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d$");
    std::string masked = std::regex_replace(line, arch, "$1 <arch> - FrontDoor ");
    masked = std::regex_replace(masked, date, "(c) <build date> the Tornavel developers");
    return std::regex_replace(masked, elapsed, "active: <time>");
}

bool Matches(const std::vector<std::string>& shown, const std::vector<std::string>& actual) {
    std::vector<std::string> s = shown;
    std::vector<std::string> a = actual;
    DropTrailingBlanks(s);
    DropTrailingBlanks(a);
    return MatchFrom(s, 0, a, 0);
}

bool ShowsABuildDate(const std::string& line) {
    // The day may be padded with a blank, as in "Jan  2 2027". "<build date>" does not fit, since
    // a capital letter must follow "(c) ".
    static const std::regex date("^\\(c\\) [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} ");
    return std::regex_search(line, date);
}

std::string Moved(const std::string& command, const std::vector<Move>& moves, char separator) {
    std::string out;
    size_t i = 0;
    while (i < command.size()) {
        // The start of the command counts as if a blank stood before it. The character is taken
        // from `command`, not from `out`, so folders already replaced have no influence.
        const char before = i == 0 ? ' ' : command[i - 1];
        const bool afterOption = i >= 2 && command.compare(i - 2, 2, "-l") == 0;
        const bool wordStart = std::string(" \t'\"=<>").find(before) != std::string::npos;
        const Move* taken = nullptr;
        if (wordStart || afterOption) {
            for (const Move& move : moves) {
                if (command.compare(i, move.shown.size(), move.shown) != 0) continue;
                const size_t end = i + move.shown.size();
                const bool whole = end == command.size() || command[end] == separator ||
                                   std::string(" \t'\"").find(command[end]) != std::string::npos;
                // The longest folder wins whatever the order of `moves`: with "/a" and "/a/b", the
                // text "/a/b/c" takes "/a/b".
                if (whole && (taken == nullptr || move.shown.size() > taken->shown.size()))
                    taken = &move;
            }
        }
        if (taken != nullptr) {
            out += taken->real;
            // Goes on behind the shown folder, so the real folder just written is not searched
            // again, even if it contains a shown one.
            i += taken->shown.size();
        } else {
            out += command[i++];
        }
    }
    return out;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // find() would match an empty text at every position, and the loop would not end.
    if (from.empty()) return text;
    // The search goes on after the inserted text, so a `to` that contains `from` is not replaced
    // again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::vector<std::string>> SplitAtMarkers(const std::string& output,
                                                     const std::string& marker) {
    // Starts with one open list; each marker closes it and opens the next. Three markers thus make
    // four lists, and the last is dropped. Output without a marker gives no steps.
    std::vector<std::vector<std::string>> steps(1);
    for (const std::string& line : Lines(output)) {
        if (line == marker) {
            steps.emplace_back();
        } else {
            steps.back().push_back(line);
        }
    }
    steps.pop_back();  // after the last marker: nothing of a step
    return steps;
}

std::string Difference(const std::string& document, const Step& step,
                       const std::vector<std::string>& actual) {
    std::string report =
        document + ":" + std::to_string(step.line) + ": " + step.command + "\n--- shown:\n";
    for (const std::string& line : step.shown) report += line + "\n";
    report += "--- printed:\n";
    for (const std::string& line : actual) report += line + "\n";
    return report;
}

}  // namespace docs
