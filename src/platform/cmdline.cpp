// Splitting a raw command line and expanding its wild cards.
#include "platform/cmdline.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"

namespace dos {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The program name: no backslash escapes; each double quote starts or ends
// a quoted stretch, in which blanks do not end the name.
const char* ProgramName(const char* p, std::vector<CmdWord>& words) {
    CmdWord word = {std::string(), false};
    bool inQuotes = false;
    for (; *p != '\0' && (inQuotes || !IsBlank(*p)); ++p) {
        if (*p == '"') {
            inQuotes = !inQuotes;
            word.quoted = true;
        } else {
            word.text += *p;
        }
    }
    words.push_back(word);
    return p;
}

// One argument after the program name, from its first character; returns
// where it ended.
const char* Argument(const char* p, std::vector<CmdWord>& words) {
    CmdWord word = {std::string(), false};
    bool inQuotes = false;
    while (*p != '\0' && (inQuotes || !IsBlank(*p))) {
        size_t slashes = 0;
        while (p[slashes] == '\\') ++slashes;
        if (p[slashes] != '"') {
            // Backslashes not before a quote are literal.
            if (slashes > 0) {
                word.text.append(slashes, '\\');
                p += slashes;
            } else {
                word.text += *p++;
            }
            continue;
        }
        word.text.append(slashes / 2, '\\');
        p += slashes;
        if (slashes % 2 == 1) {
            word.text += '"';
        } else if (inQuotes && p[1] == '"') {
            word.text += '"';
            ++p;
        } else {
            inQuotes = !inQuotes;
            word.quoted = true;
        }
        ++p;
    }
    words.push_back(word);
    return p;
}

bool HasWildcards(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// The pattern's directory part: up to and including the last separator or
// drive colon before the first wild card.
std::string DirectoryPart(const std::string& pattern) {
    size_t wild = pattern.find_first_of("*?");
    size_t end = pattern.find_last_of("\\/:", wild);
    return end == std::string::npos ? std::string() : pattern.substr(0, end + 1);
}

bool IsDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Every entry the pattern matches, sorted, after the pattern's directory part.
void Expand(const std::string& pattern, std::vector<std::string>& out) {
    constexpr unsigned kEveryEntry =
        kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDir | kAttrArchive;
    std::vector<std::string> names;
    FindData rec = {};
    for (int r = findfirst(pattern.c_str(), kEveryEntry, &rec); r == 0; r = findnext(&rec)) {
        if (!IsDotEntry(rec.name)) names.emplace_back(rec.name);
    }
    findclose(&rec);
    if (names.empty()) {
        out.push_back(pattern);
        return;
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    std::string dir = DirectoryPart(pattern);
    for (const std::string& name : names) out.push_back(dir + name);
}

}  // namespace

std::vector<CmdWord> split_command_line(const char* line) {
    std::vector<CmdWord> words;
    const char* p = line;
    while (IsBlank(*p)) ++p;
    if (*p == '\0') return words;
    p = ProgramName(p, words);
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (*p == '\0') return words;
        p = Argument(p, words);
    }
}

std::vector<std::string> expand_wildcards(const std::vector<CmdWord>& words) {
    std::vector<std::string> out;
    for (size_t i = 0; i < words.size(); ++i) {
        const CmdWord& word = words[i];
        if (i == 0 || word.quoted || !HasWildcards(word.text)) {
            out.push_back(word.text);
        } else {
            Expand(word.text, out);
        }
    }
    return out;
}

char** build_args(const char* line, int* argc) {
    std::vector<std::string> args = expand_wildcards(split_command_line(line));
    size_t bytes = (args.size() + 1) * sizeof(char*);
    for (const std::string& a : args) bytes += a.size() + 1;
    auto** vec = static_cast<char**>(alloc(bytes));
    if (vec == nullptr) return nullptr;
    char* text = reinterpret_cast<char*>(vec + args.size() + 1);
    for (size_t i = 0; i < args.size(); ++i) {
        vec[i] = text;
        std::memcpy(text, args[i].c_str(), args[i].size() + 1);
        text += args[i].size() + 1;
    }
    vec[args.size()] = nullptr;
    *argc = static_cast<int>(args.size());
    return vec;
}

}  // namespace dos
