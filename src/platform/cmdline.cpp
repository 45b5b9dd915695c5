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

// Windows' separators: the command line is Windows' whatever the system the
// code runs on.
bool IsSep(char c) {
    return c == '\\' || c == '/';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

size_t SkipSeps(const std::string& s, size_t at) {
    while (at < s.size() && IsSep(s[at])) ++at;
    return at;
}

// One name of a pattern, with the separators written after it (none after
// the last name, unless the pattern ends with one).
struct Name {
    std::string text;
    std::string seps;
};

// A pattern as written: its root (a drive and its colon, the separators
// that begin it, the long-path or device prefix "\\?\" or "\\.\", which
// holds no names) and its names.
struct Pattern {
    std::string root;
    std::vector<Name> names;
};

Pattern Split(const std::string& text) {
    Pattern p;
    size_t at = 0;
    if (text.size() >= 4 && IsSep(text[0]) && IsSep(text[1]) &&
        (text[2] == '?' || text[2] == '.') && IsSep(text[3])) {
        at = 4;
    } else if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') {
        at = 2;
    }
    at = SkipSeps(text, at);
    p.root = text.substr(0, at);
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && !IsSep(text[end])) ++end;
        size_t next = SkipSeps(text, end);
        p.names.push_back(Name{text.substr(at, end - at), text.substr(end, next - end)});
        at = next;
    }
    return p;
}

// What a found entry's name follows in a matched name: the name as written
// up to and including the last colon before its first wild card, else
// nothing.
std::string KeptPart(const std::string& name) {
    size_t wild = name.find_first_of("*?");
    size_t colon = name.find_last_of(':', wild);
    return colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
}

bool IsDotEntry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

constexpr unsigned kEveryEntry =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDir | kAttrArchive;

// True for an entry that may stand where `name` stands: only a directory
// where a separator follows.
bool Fits(const FindData& rec, const Name& name) {
    return name.seps.empty() || (rec.attrib & kAttrDir) != 0;
}

// Every path that the name `name`, which holds a wild card, gives after the
// path `dir` (which ends where that name begins): the system's search
// matches it.
void Match(const std::string& dir, const Name& name, std::vector<std::string>& out) {
    const std::string kept = KeptPart(name.text);
    FindData rec = {};
    const std::string pattern = dir + name.text;
    for (int r = findfirst(pattern.c_str(), kEveryEntry, &rec); r == 0; r = findnext(&rec)) {
        if (!IsDotEntry(rec.name) && Fits(rec, name)) {
            out.push_back(dir + kept + rec.name + name.seps);
        }
    }
    findclose(&rec);
}

// True when the entry `path` names is there (a directory where `name`, its
// last name, has a separator after it).
bool Exists(const std::string& path, const Name& name) {
    FindData rec = {};
    bool found = findfirst(path.c_str(), kEveryEntry, &rec) == 0 && Fits(rec, name);
    findclose(&rec);
    return found;
}

bool ByteOrder(const std::string& a, const std::string& b) {
    return std::strcmp(a.c_str(), b.c_str()) < 0;
}

// Every path the pattern matches, sorted as whole paths, in its place; the
// pattern as written where it matches nothing. Each name that holds a wild
// card is matched among the entries of every directory that the names
// before it gave (directories alone where a separator follows it); every
// other name is kept as written, and the last one, after a wild card,
// must name an entry that is there.
void Expand(const std::string& text, std::vector<std::string>& out) {
    const Pattern pattern = Split(text);
    std::vector<std::string> paths = {pattern.root};
    bool matched = false;
    for (size_t i = 0; i < pattern.names.size() && !paths.empty(); ++i) {
        const Name& name = pattern.names[i];
        const bool last = i + 1 == pattern.names.size();
        std::vector<std::string> next;
        for (const std::string& dir : paths) {
            if (HasWildcards(name.text)) {
                Match(dir, name, next);
            } else if (!matched || !last || Exists(dir + name.text, name)) {
                next.push_back(dir + name.text + name.seps);
            }
        }
        matched = matched || HasWildcards(name.text);
        paths.swap(next);
    }
    if (!matched || paths.empty()) {
        out.push_back(text);
        return;
    }
    std::sort(paths.begin(), paths.end(), ByteOrder);
    out.insert(out.end(), paths.begin(), paths.end());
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
