// Directory search (find-first / find-next) of the POSIX half.
//
// A pattern is a directory part (everything up to the last '/'; the current
// directory when there is none) and a name part with DOS wild cards: '?' is
// one character, '*' any run, and a trailing ".*" also matches a name without
// a dot, so "*.*" matches every name. Matching is case-sensitive. Names that
// begin with a dot count as hidden; hidden entries and directories are found
// only when the attribute mask asks for them, as DOS does.
//
// The record's state owns the open directory and the pattern; exhaustion and
// findclose release it. A record must start with a null state.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "platform/posix/posix.h"

namespace dos {
namespace native {
namespace {

constexpr int kDosErrNoMoreFiles = 18;

struct FindState {
    DIR* dir;
    unsigned attrib;
    const char* name;  // the name pattern, inside text
    char text[1];      // the directory, NUL, the name pattern, NUL
};

bool HasWildcards(const char* s) {
    return std::strpbrk(s, "*?") != nullptr;
}

// Matches `name` against the pattern text [pat, end).
bool Match(const char* pat, const char* end, const char* name) {
    for (; pat != end; ++pat, ++name) {
        if (*pat == '*') {
            while (pat != end && *pat == '*') ++pat;
            if (pat == end) return true;
            for (; *name != '\0'; ++name) {
                if (Match(pat, end, name)) return true;
            }
            return false;
        }
        if (*name == '\0') return false;
        if (*pat != '?' && *pat != *name) return false;
    }
    return *name == '\0';
}

// Matches with the DOS reading of a trailing ".*": "name.*" also finds "name".
bool MatchDos(const char* pat, const char* name) {
    size_t n = std::strlen(pat);
    if (Match(pat, pat + n, name)) return true;
    bool dotStar = n >= 2 && pat[n - 2] == '.' && pat[n - 1] == '*';
    return dotStar && std::strchr(name, '.') == nullptr && Match(pat, pat + n - 2, name);
}

uint8_t Attributes(const char* name, const struct stat& st) {
    uint8_t attrib = 0;
    if (name[0] == '.') attrib |= kAttrHidden;
    if (S_ISDIR(st.st_mode)) attrib |= kAttrDir;
    if (!(st.st_mode & S_IWUSR)) attrib |= kAttrReadOnly;
    return attrib;
}

// Hidden entries and directories need their bit in the search mask.
bool Wanted(uint8_t attrib, unsigned mask) {
    return (attrib & ~mask & (kAttrHidden | kAttrDir)) == 0;
}

void Fill(const char* name, const struct stat& st, uint8_t attrib, FindData* rec) {
    struct tm tm;
    const struct tm* local = ::localtime_r(&st.st_mtime, &tm);
    store_found(name, attrib, st.st_size, local, rec);
}

// The status of an entry; a dangling link reports itself.
bool EntryStatus(int dirfd, const char* name, struct stat* st) {
    return ::fstatat(dirfd, name, st, 0) == 0 ||
           ::fstatat(dirfd, name, st, AT_SYMLINK_NOFOLLOW) == 0;
}

int PathNotFound() {
    errno = ENOENT;
    doserrno = kDosErrPathNotFound;
    return -1;
}

int NoMoreFiles() {
    errno = ENOENT;
    doserrno = kDosErrNoMoreFiles;
    return -1;
}

void Release(FindData* rec) {
    auto* state = static_cast<FindState*>(rec->state);
    if (state == nullptr) return;
    if (state->dir != nullptr) ::closedir(state->dir);
    std::free(state);
    rec->state = nullptr;
}

// The one entry a pattern without wild cards names.
int FindExact(const char* dir, const char* name, unsigned mask, FindData* rec) {
    struct stat st;
    int dirfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return errno == ENOENT ? PathNotFound() : fail_errno();
    bool found = EntryStatus(dirfd, name, &st);
    int err = errno;
    ::close(dirfd);
    if (!found) return err == ENOENT ? NoMoreFiles() : fail(err);
    uint8_t attrib = Attributes(name, st);
    if (!Wanted(attrib, mask)) return NoMoreFiles();
    Fill(name, st, attrib, rec);
    return 0;
}

// Splits a pattern into the state's directory and name texts.
FindState* NewState(const char* pattern, unsigned mask) {
    size_t len = std::strlen(pattern);
    auto* state = static_cast<FindState*>(std::malloc(sizeof(FindState) + len + 2));
    if (state == nullptr) return nullptr;
    state->dir = nullptr;
    state->attrib = mask;
    const char* slash = std::strrchr(pattern, '/');
    char* text = state->text;
    if (slash == nullptr) {
        std::memcpy(text, ".", 2);
        state->name = text + 2;
        std::memcpy(text + 2, pattern, len + 1);
    } else {
        size_t dirLen = slash == pattern ? 1 : static_cast<size_t>(slash - pattern);
        std::memcpy(text, pattern, dirLen);
        text[dirLen] = '\0';
        state->name = text + dirLen + 1;
        std::memcpy(text + dirLen + 1, slash + 1,
                    len - static_cast<size_t>(slash + 1 - pattern) + 1);
    }
    return state;
}

}  // namespace

int findnext(FindData* rec) {
    auto* state = static_cast<FindState*>(rec->state);
    if (state == nullptr || state->dir == nullptr) return NoMoreFiles();
    int dirfd = ::dirfd(state->dir);
    for (;;) {
        errno = 0;
        struct dirent* entry = ::readdir(state->dir);
        if (entry == nullptr) break;
        if (!MatchDos(state->name, entry->d_name)) continue;
        struct stat st;
        if (!EntryStatus(dirfd, entry->d_name, &st)) continue;
        uint8_t attrib = Attributes(entry->d_name, st);
        if (!Wanted(attrib, state->attrib)) continue;
        Fill(entry->d_name, st, attrib, rec);
        return 0;
    }
    Release(rec);
    return NoMoreFiles();
}

int findfirst(const char* pattern, unsigned attrib, FindData* rec) {
    Release(rec);
    if (pattern == nullptr || *pattern == '\0') return fail(ENOENT);
    FindState* state = NewState(pattern, attrib);
    if (state == nullptr) return fail(ENOMEM);
    if (*state->name == '\0') {
        std::free(state);
        return NoMoreFiles();
    }
    if (!HasWildcards(state->name)) {
        int r = FindExact(state->text, state->name, attrib, rec);
        std::free(state);
        return r;
    }
    state->dir = ::opendir(state->text);
    if (state->dir == nullptr) {
        int err = errno;
        std::free(state);
        return err == ENOENT ? PathNotFound() : fail(err);
    }
    rec->state = state;
    return native::findnext(rec);
}

void findclose(FindData* rec) {
    Release(rec);
}

}  // namespace native
}  // namespace dos
