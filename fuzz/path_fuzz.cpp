// moPath: naming with an arbitrary text and directory flag, every component,
// copies, joining with SetDirName (two and three pieces) and MakeDosName.
//
// Input: one flag byte (bit 0 the directory flag, bits 1-7 pick the suffix
// character), then up to three texts separated by NUL bytes: the name, a
// directory and a tail for the joins.
//
// Checked after every naming: the lengths are those of the texts; a
// directory has a full path that ends with a separator, and resolution
// failure leaves no directory flag; every component is the part of the full
// path its accessor names (the directory a prefix ending in a separator, the
// name the rest, the base a prefix of the name, the suffix a tail of the
// full path), and asking again returns the cached text; a copy and an
// assigned object carry the same name. After MakeDosName the file name is an
// 8.3 name of allowed characters when it changed, and a second call changes
// nothing.
//
// Every input runs twice: under the platform's path style and under the
// other one (POSIX or Windows), with the current directories of its drives
// faked. The resolution of the name is checked on its own too: a resolved
// path starts with a root of the style, holds no "." or ".." step and no
// empty one, is written with the style's own separator, ends with one when
// the text did or it is a bare root (otherwise only where a last name of
// dots and blanks was trimmed away), and resolves to itself.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_disk.h"
#include "path/moPath.h"
#include "platform/dos.h"
#include "platform/pathstyle.h"

namespace {

bool EndsWithSep(const char* text, size_t len) {
    return len > 0 && dos::is_sep(text[len - 1]);
}

bool HasSep(const char* text) {
    for (; *text; ++text)
        if (dos::is_sep(*text)) return true;
    return false;
}

bool StartsWith(const char* text, const char* head) {
    return std::strncmp(text, head, std::strlen(head)) == 0;
}

bool EndsWith(const char* text, const char* tail) {
    size_t n = std::strlen(text), m = std::strlen(tail);
    return m <= n && std::memcmp(text + n - m, tail, m) == 0;
}

// The suffix for `ch` of a path: a tail of the full path that starts with
// `ch` (never at its first character), or empty.
void CheckSuffix(moPath& p, char ch) {
    const char* suffix = p.GetSuffix(ch);
    FUZZ_CHECK(EndsWith(p.full, suffix));
    FUZZ_CHECK(suffix[0] == '\0' || (suffix[0] == ch && std::strlen(suffix) < p.fullLen));
    if (suffix[0] == '\0') FUZZ_CHECK(p.fullLen < 2 || std::strchr(p.full + 1, ch) == nullptr);
    FUZZ_CHECK(std::strchr(suffix + (suffix[0] ? 1 : 0), ch) == nullptr || ch == '\0');
}

void CheckComponents(moPath& p, char suffixChar) {
    const char* full = p.full;
    const char* root = p.GetRoot();
    const char* dir = p.GetDir();
    const char* name = p.GetName();
    const char* base = p.GetBase();

    FUZZ_CHECK(StartsWith(full, root));
    if (p.isDir) {
        FUZZ_CHECK(std::strcmp(dir, full) == 0);
    } else {
        FUZZ_CHECK(StartsWith(full, dir));
        size_t dirLen = std::strlen(dir);
        FUZZ_CHECK(dirLen == 0 || dos::is_sep(dir[dirLen - 1]));
    }
    FUZZ_CHECK(EndsWith(full, name));
    FUZZ_CHECK(!HasSep(name));
    FUZZ_CHECK(StartsWith(name, base));
    size_t nameLen = std::strlen(name), baseLen = std::strlen(base);
    // The base is the whole name, or the name up to a dot after its first character.
    FUZZ_CHECK(baseLen == nameLen || (baseLen >= 1 && name[baseLen] == '.'));

    // The suffix cache holds the first request's answer. MakeDosName asks
    // for the dot's, so the object itself is asked with a dot and a copy with
    // the other character.
    CheckSuffix(p, '.');
    moPath other(p);
    CheckSuffix(other, suffixChar);

    // The caches hand back the same texts.
    const char* suffix = p.GetSuffix('.');
    FUZZ_CHECK(p.GetRoot() == root && p.GetDir() == dir && p.GetName() == name);
    FUZZ_CHECK(p.GetBase() == base && p.GetSuffix(suffixChar) == suffix);
}

void CheckNamed(moPath& p, char suffixChar) {
    FUZZ_CHECK(p.given != nullptr && p.full != nullptr);
    FUZZ_CHECK(std::strlen(p.given) == p.givenLen);
    FUZZ_CHECK(std::strlen(p.full) == p.fullLen);
    if (p.fullLen == 0) FUZZ_CHECK(p.isDir == 0);
    if (p.isDir) FUZZ_CHECK(EndsWithSep(p.full, p.fullLen));
    if (EndsWithSep(p.full, p.fullLen)) FUZZ_CHECK(p.isDir != 0);

    moPath copy(p);
    FUZZ_CHECK(std::strcmp(copy.given, p.given) == 0 && std::strcmp(copy.full, p.full) == 0);
    FUZZ_CHECK(copy.isDir == p.isDir && copy.fullLen == p.fullLen);
    moPath assigned;
    assigned = p;
    moPath& self = assigned;
    assigned = self;  // assignment to itself changes nothing
    FUZZ_CHECK(std::strcmp(assigned.full, p.full) == 0 && assigned.isDir == p.isDir);

    CheckComponents(p, suffixChar);
}

bool DosAllowed(unsigned char c) {
    return c >= 32 && std::strchr(".\"/\\[]: |<>+=;,", c) == nullptr;
}

// The file name of a changed object: up to 8 allowed characters, then
// optionally a dot and up to 3 allowed characters.
void CheckDosName(moPath& p) {
    const char* name = p.GetName();
    const char* dot = std::strchr(name, '.');
    size_t baseLen = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    FUZZ_CHECK(baseLen >= 1 && baseLen <= 8);
    for (size_t i = 0; i < baseLen; ++i)
        FUZZ_CHECK(DosAllowed(static_cast<unsigned char>(name[i])));
    if (dot) {
        FUZZ_CHECK(std::strlen(dot + 1) <= 3);
        for (const char* c = dot + 1; *c; ++c)
            FUZZ_CHECK(DosAllowed(static_cast<unsigned char>(*c)));
    }
}

void CheckMakeDosName(moPath& p, char suffixChar) {
    std::string dirBefore = p.GetDir();
    if (p.MakeDosName()) {
        CheckNamed(p, suffixChar);
        CheckDosName(p);
        // The directory stays (a failed resolution had none: the new name
        // then stands alone).
        if (!dirBefore.empty()) FUZZ_CHECK(std::strcmp(p.GetDir(), dirBefore.c_str()) == 0);
        FUZZ_CHECK(p.MakeDosName() == 0);
    }
}

// The drives of the style that is not the platform's: drive 0 (current) and
// C: in a directory, D: at its root, every other drive missing.
char* FakeGetdcwd(int drive, char* buf, size_t size) {
    const bool windows = &dos::path_style() == &dos::kWindowsPaths;
    const char* cwd = nullptr;
    if (drive == 0 || (windows && drive == 3)) cwd = windows ? "C:\\WORK\\SUB" : "/home/fd/work";
    if (windows && drive == 4) cwd = "D:\\";
    if (cwd == nullptr) {
        dos::set_error(EACCES);
        return nullptr;
    }
    size_t n = std::strlen(cwd);
    if (n + 1 > size) {
        dos::set_error(ERANGE);
        return nullptr;
    }
    std::memcpy(buf, cwd, n + 1);
    return buf;
}

// Length of the root at the start of a resolved path.
size_t RootLength(const dos::PathStyle& style, const char* full) {
    if (!style.drives) return full[0] == '/' ? 1 : 0;
    char sep = style.separator();
    if (full[0] == sep && full[1] == sep) {  // \\server\share
        const char* server = std::strchr(full + 2, sep);
        FUZZ_CHECK(server != nullptr && server > full + 2);
        const char* share = std::strchr(server + 1, sep);
        FUZZ_CHECK(share == nullptr || share > server + 1);
        return share ? static_cast<size_t>(share - full) : std::strlen(full);
    }
    FUZZ_CHECK(std::isalpha(static_cast<unsigned char>(full[0])) && full[1] == ':' &&
               full[2] == sep);
    return 3;
}

void CheckResolution(const char* text) {
    const dos::PathStyle& style = dos::path_style();
    const char sep = style.separator();
    size_t size = std::strlen(text) + 4096;
    std::vector<char> buf(size);
    if (dos::fullpath(buf.data(), text, size) == nullptr) return;
    const char* full = buf.data();
    size_t len = std::strlen(full);
    if (full[0] == sep && full[1] == sep && full[2] == '.' && full[3] == sep &&
        std::strchr(full + 4, sep) == nullptr) {
        // A name of the device namespace alone, a device's or another
        // (which names no directory and gets no separator), and it resolves
        // to itself.
        FUZZ_CHECK(style.devices && len > 4);
        std::vector<char> again(size);
        FUZZ_CHECK(dos::fullpath(again.data(), full, size) != nullptr);
        FUZZ_CHECK(std::strcmp(again.data(), full) == 0);
        return;
    }
    size_t root = RootLength(style, full);
    FUZZ_CHECK(root > 0 && root <= len);
    for (size_t i = 0; i < len; ++i) FUZZ_CHECK(!style.is_sep(full[i]) || full[i] == sep);
    // The steps after the root.
    size_t at = root;
    while (at < len) {
        if (full[at] == sep) ++at;
        if (at == len) break;
        const char* end = std::strchr(full + at, sep);
        size_t n = end ? static_cast<size_t>(end - full) - at : len - at;
        FUZZ_CHECK(n > 0);
        FUZZ_CHECK(!(n == 1 && full[at] == '.') &&
                   !(n == 2 && full[at] == '.' && full[at + 1] == '.'));
        at += n;
    }
    size_t textLen = std::strlen(text);
    bool trailing = full[len - 1] == sep;
    bool bareRoot = len == root || (len == root + 1 && full[0] == sep && full[1] == sep);
    bool textTrailing = style.is_sep(text[textLen - 1]);
    if (textTrailing || bareRoot) FUZZ_CHECK(trailing);
    // Without a separator at the end of the text, only a last name trimmed
    // away leaves one; a name that is kept does not end in a dot or blank.
    if (!textTrailing && !bareRoot && style.trimsNameEnd)
        FUZZ_CHECK(full[len - 1] != '.' && full[len - 1] != ' ');
    if (!textTrailing && !bareRoot && !style.trimsNameEnd) FUZZ_CHECK(!trailing);
    std::vector<char> again(size);
    FUZZ_CHECK(dos::fullpath(again.data(), full, size) != nullptr);
    FUZZ_CHECK(std::strcmp(again.data(), full) == 0);
}

void RunOnce(const char* const pieces[3], int flag, char suffixChar) {
    CheckResolution(pieces[0]);

    moPath p(pieces[0], flag);
    FUZZ_CHECK(std::strcmp(p.given, pieces[0]) == 0);
    if (flag && p.fullLen) FUZZ_CHECK(p.isDir != 0);
    CheckNamed(p, suffixChar);
    CheckMakeDosName(p, suffixChar);

    p.SetName(p.GetDir());
    CheckNamed(p, suffixChar);

    moPath joined(pieces[1], pieces[0]);
    CheckNamed(joined, suffixChar);
    if (pieces[0][0] == '\0' && joined.fullLen) FUZZ_CHECK(joined.isDir != 0);
    joined.SetDirName(pieces[1], pieces[0], pieces[2]);
    CheckNamed(joined, suffixChar);
    CheckMakeDosName(joined, suffixChar);

    moPath three(pieces[2], pieces[1], pieces[0]);
    CheckNamed(three, suffixChar);
    three.SetDirName(three.GetDir(), three.GetName());
    CheckNamed(three, suffixChar);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int flag = data[0] & 1;
    char suffixChar = static_cast<char>(data[0] >> 1);
    if (suffixChar == 0) suffixChar = '.';

    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    const char* pieces[3] = {"", "", ""};
    pieces[0] = text.data();
    int n = 1;
    for (size_t i = 0; i + 1 < text.size() && n < 3; ++i)
        if (text[i] == '\0') pieces[n++] = &text[i + 1];

    RunOnce(pieces, flag, suffixChar);

    const dos::PathStyle& other =
        &dos::native_path_style() == &dos::kPosixPaths ? dos::kWindowsPaths : dos::kPosixPaths;
    const dos::PathStyle& native = dos::set_path_style(other);
    auto realGetdcwd = dos::services.getdcwd;
    dos::services.getdcwd = FakeGetdcwd;
    RunOnce(pieces, flag, suffixChar);
    dos::services.getdcwd = realGetdcwd;
    dos::set_path_style(native);
    return 0;
}
