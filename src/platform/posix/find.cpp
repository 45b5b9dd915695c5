// The directory search of the POSIX half, under the portable find-first and
// find-next (platform/find.cpp).
//
// A pattern is a directory part (everything up to the last '/'; the current
// directory when there is none) and a name part with DOS wild cards: '?' is
// one character, '*' any run, and a trailing ".*" also matches a name without
// a dot, so "*.*" matches every name. Matching is case-sensitive. Names that
// begin with a dot count as hidden. A name without wild cards is looked up
// directly instead of read from the whole directory.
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
#include "platform/primitives.h"

namespace dos {
namespace service {
namespace {

struct Search {
    DIR* dir;          // null for a pattern without wild cards: one entry only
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

// The status of an entry; a dangling link reports itself.
bool EntryStatus(int dirfd, const char* name, struct stat* st) {
    return os.fstatat(dirfd, name, st, 0) == 0 ||
           os.fstatat(dirfd, name, st, AT_SYMLINK_NOFOLLOW) == 0;
}

void Describe(const char* name, const struct stat& st, Found* entry) {
    entry->name = name;
    entry->attrib = 0;
    if (name[0] == '.') entry->attrib |= kAttrHidden;
    if (S_ISDIR(st.st_mode)) entry->attrib |= kAttrDir;
    if (!(st.st_mode & S_IWUSR)) entry->attrib |= kAttrReadOnly;
    entry->size = st.st_size;
    entry->hasTime = local_time(static_cast<int64_t>(st.st_mtime), &entry->mtime);
}

int PathNotFound() {
    errno = ENOENT;
    doserrno = kDosErrPathNotFound;
    return -1;
}

// Splits a pattern into the search's directory and name texts.
Search* NewSearch(const char* pattern) {
    size_t len = std::strlen(pattern);
    auto* search = static_cast<Search*>(os.malloc(sizeof(Search) + len + 2));
    if (search == nullptr) return nullptr;
    search->dir = nullptr;
    const char* slash = std::strrchr(pattern, '/');
    char* text = search->text;
    if (slash == nullptr) {
        std::memcpy(text, ".", 2);
        search->name = text + 2;
        std::memcpy(text + 2, pattern, len + 1);
    } else {
        size_t dirLen = slash == pattern ? 1 : static_cast<size_t>(slash - pattern);
        std::memcpy(text, pattern, dirLen);
        text[dirLen] = '\0';
        search->name = text + dirLen + 1;
        std::memcpy(text + dirLen + 1, slash + 1,
                    len - static_cast<size_t>(slash + 1 - pattern) + 1);
    }
    return search;
}

// The one entry a pattern without wild cards names.
int FindExact(const Search* search, Found* entry) {
    int dirfd = os.open(search->text, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0);
    if (dirfd < 0) return errno == ENOENT ? PathNotFound() : fail_system(EIO);
    struct stat st;
    bool found = EntryStatus(dirfd, search->name, &st);
    int err = errno;
    os.close(dirfd);
    if (!found) return err == ENOENT ? no_more_files() : fail(err);
    Describe(search->name, st, entry);
    return 0;
}

// The first entry from here on whose name the pattern matches.
int NextMatch(Search* search, Found* entry) {
    int dirfd = os.dirfd(search->dir);
    for (;;) {
        errno = 0;
        struct dirent* found = os.readdir(search->dir);
        if (found == nullptr) return no_more_files();
        if (!MatchDos(search->name, found->d_name)) continue;
        struct stat st;
        if (!EntryStatus(dirfd, found->d_name, &st)) continue;
        Describe(found->d_name, st, entry);
        return 0;
    }
}

}  // namespace

int search_first(const char* pattern, void** handle, Found* entry) {
    Search* search = NewSearch(pattern);
    if (search == nullptr) return fail(ENOMEM);
    int r;
    if (*search->name == '\0') {
        r = no_more_files();
    } else if (!HasWildcards(search->name)) {
        r = FindExact(search, entry);
    } else {
        search->dir = os.opendir(search->text);
        if (search->dir == nullptr)
            r = errno == ENOENT ? PathNotFound() : fail_system(EIO);
        else
            r = NextMatch(search, entry);
    }
    if (r != 0) {
        int err = errno;
        int code = doserrno;
        search_end(search);
        errno = err;
        doserrno = code;
        return -1;
    }
    *handle = search;
    return 0;
}

int search_next(void* handle, Found* entry) {
    auto* search = static_cast<Search*>(handle);
    if (search->dir == nullptr) return no_more_files();
    return NextMatch(search, entry);
}

void search_end(void* handle) {
    auto* search = static_cast<Search*>(handle);
    if (search->dir != nullptr) os.closedir(search->dir);
    std::free(search);
}

}  // namespace service
}  // namespace dos
