// moPath: naming, joining, the components of the absolute path, the current
// directory and the directory search. The 8.3-safe renaming (MakeDosName)
// is in dosname.cpp beside this unit.
#include "path/moPath.h"

#include <cstring>

#include "platform/dos.h"
#include "platform/pathstyle.h"

namespace {

// The least size of the resolution buffer, whatever the text's length.
constexpr size_t kMinWorkBuffer = 260;
// A resolution buffer up to this size lies on the stack (on POSIX every one
// of a text shorter than the longest path); a larger one on the heap.
constexpr size_t kStackWorkBuffer = 4096;
// Room beyond the text's own length for what its resolution adds in front
// of it (drive prefix and current directory).
constexpr size_t kResolveSlack = 33;

size_t Length(const char* text) {
    return text ? std::strlen(text) : 0;
}

// A new exact-size text holding `len` characters of `from` and a NUL.
char* CopyText(const char* from, size_t len) {
    char* text = new char[len + 1];
    if (len) std::memcpy(text, from, len);
    text[len] = '\0';
    return text;
}

// The separators, drive colon and inserted separator are those of the
// active path style, the platform's own unless a test switches it.
const dos::PathStyle& Style() {
    return dos::path_style();
}

// True when the text names a directory by its form: a trailing separator,
// a lone dot, or a trailing dot after a dot or a separator ("..", "x\.",
// "NAME..").
bool LooksLikeDir(const dos::PathStyle& style, const char* text, size_t len) {
    if (len == 0) return false;
    char last = text[len - 1];
    if (style.is_sep(last)) return true;
    if (last != '.') return false;
    if (len == 1) return true;
    char before = text[len - 2];
    return before == '.' || style.is_sep(before);
}

// Where the last component of `full` starts: just after its last
// separator, or 0 when it has none.
size_t NameStart(const char* full, uint32_t len) {
    const dos::PathStyle& style = Style();
    for (size_t i = len; i > 0; --i) {
        if (style.is_sep(full[i - 1])) return i;
    }
    return 0;
}

// The text cached in `slot`, made from `len` characters of `from` when the
// slot is still empty.
const char* Cached(char*& slot, const char* from, size_t len) {
    if (!slot) slot = CopyText(from, len);
    return slot;
}

size_t Larger(size_t a, size_t b) {
    return a > b ? a : b;
}

// A new text of `head` followed directly by `tail`; either may be absent.
char* Concat(const char* head, const char* tail) {
    size_t headLen = Length(head);
    size_t tailLen = Length(tail);
    char* text = new char[headLen + tailLen + 1];
    if (headLen) std::memcpy(text, head, headLen);
    if (tailLen) std::memcpy(text + headLen, tail, tailLen);
    text[headLen + tailLen] = '\0';
    return text;
}

}  // namespace

// Every constructor starts from an object that owns nothing.
#define MOPATH_UNOWNED                                                                        \
    given(nullptr), full(nullptr), rootCache(nullptr), dirCache(nullptr), nameCache(nullptr), \
        baseCache(nullptr), suffixCache(nullptr), find(nullptr), givenLen(0), fullLen(0)

moPath::moPath() : MOPATH_UNOWNED, isDir(0) {
    Name(nullptr, true);
}

moPath::moPath(const char* text, int isDirFlag) : MOPATH_UNOWNED, isDir(isDirFlag ? 1 : 0) {
    Name(text, true);
}

moPath::moPath(const char* dir, const char* name) : MOPATH_UNOWNED, isDir(0) {
    Join(dir, name, true);
}

moPath::moPath(const char* dir, const char* name, const char* tail) : MOPATH_UNOWNED, isDir(0) {
    char* joined = Concat(name, tail);
    Join(dir, joined, true);
    delete[] joined;
}

// A copy takes the name of `other`: its two texts and their lengths. Caches
// and the search record stay with `other`.
moPath::moPath(const moPath& other) : MOPATH_UNOWNED, isDir(other.isDir) {
    Own(other.given, other.givenLen, other.full, other.fullLen, '\0');
}

#undef MOPATH_UNOWNED

moPath& moPath::operator=(const moPath& other) {
    if (this == &other) return *this;
    Release();
    isDir = other.isDir;
    Own(other.given, other.givenLen, other.full, other.fullLen, '\0');
    return *this;
}

moPath::~moPath() {
    Release();
}

inline void moPath::Own(const char* givenText, size_t givenLength, const char* fullText,
                        size_t fullLength, char separator) {
    const size_t ownLength = fullLength + (separator != '\0' ? 1 : 0);
    const size_t size = givenLength + 1 + ownLength + 1;
    char* block = size <= sizeof nameRoom_ ? nameRoom_ : new char[size];
    if (givenLength) std::memcpy(block, givenText, givenLength);
    block[givenLength] = '\0';
    char* own = block + givenLength + 1;
    if (fullLength) std::memcpy(own, fullText, fullLength);
    if (separator != '\0') own[fullLength] = separator;
    own[ownLength] = '\0';
    given = block;
    full = own;
    givenLen = static_cast<uint32_t>(givenLength);
    fullLen = static_cast<uint32_t>(ownLength);
}

inline void moPath::Release() {
    // `full` lies in the room or the block of `given`.
    if (given != nameRoom_) delete[] given;
    given = nullptr;
    full = nullptr;
    if (rootCache || dirCache || nameCache || baseCache || suffixCache) {
        char** caches[] = {&rootCache, &dirCache, &nameCache, &baseCache, &suffixCache};
        for (char** cache : caches) {
            delete[] * cache;
            *cache = nullptr;
        }
    }
    if (find) {
        dos::findclose(find);
        delete find;
        find = nullptr;
    }
}

// The naming step that every constructor and every SetName/SetDirName ends
// in. `fresh` is set when the object owns nothing yet. The text is not one
// of the object's own (SetName copies such a text first).
void moPath::Name(const char* text, bool fresh) {
    if (!fresh) Release();
    size_t len = Length(text);
    if (len == 0) {
        Own("", 0, "", 0, '\0');
        isDir = 0;
        return;
    }
    const dos::PathStyle& style = Style();
    if (LooksLikeDir(style, text, len)) isDir = 1;

    // The buffer lives only for this step. It holds at least the longest
    // path the platform can open, so a deep path still resolves.
    size_t size = Larger(Larger(len + kResolveSlack, kMinWorkBuffer), dos::max_path());
    char onStack[kStackWorkBuffer];
    char* work = size <= sizeof onStack ? onStack : new char[size];
    if (!dos::fullpath(work, text, size)) {
        isDir = 0;
        Own(text, len, "", 0, '\0');
    } else {
        size_t resolved = std::strlen(work);
        bool endsWithSep = resolved > 0 && style.is_sep(work[resolved - 1]);
        if (endsWithSep) isDir = 1;
        // A directory's path ends with a separator.
        Own(text, len, work, resolved, isDir && !endsWithSep ? style.separator() : '\0');
    }
    if (work != onStack) delete[] work;
}

void moPath::SetName(const char* text) {
    // The text may be one of this object's own texts, which the naming step
    // releases first.
    char* copy = text ? CopyText(text, std::strlen(text)) : nullptr;
    isDir = 0;
    Name(copy, false);
    delete[] copy;
}

void moPath::SetDirName(const char* dir, const char* name) {
    Join(dir, name, false);
}

void moPath::SetDirName(const char* dir, const char* name, const char* tail) {
    char* joined = Concat(name, tail);
    Join(dir, joined, false);
    delete[] joined;
}

// Names the object with `dir` and `name` joined by one separator, unless
// `dir` is empty or already ends with a separator or a drive colon (which
// keeps the name relative to that drive's current directory).
void moPath::Join(const char* dir, const char* name, bool fresh) {
    size_t dirLen = Length(dir);
    size_t nameLen = Length(name);
    const dos::PathStyle& style = Style();
    char last = dirLen > 0 ? dir[dirLen - 1] : '\0';
    bool needSep = dirLen > 0 && !style.is_sep(last) && !(style.drives && last == ':');
    size_t len = dirLen + (needSep ? 1 : 0) + nameLen;
    char* joined = new char[len + 1];
    char* at = joined;
    if (dirLen) {
        std::memcpy(at, dir, dirLen);
        at += dirLen;
    }
    if (needSep) *at++ = style.separator();
    if (nameLen) {
        std::memcpy(at, name, nameLen);
        at += nameLen;
    }
    *at = '\0';
    // A directory joined with an empty name names that directory.
    isDir = nameLen == 0 ? 1 : 0;
    Name(joined, fresh);
    delete[] joined;
}

const char* moPath::GetRoot() {
    if (rootCache) return rootCache;
    const dos::PathStyle& style = Style();
    uint32_t end = (fullLen >= 2 && style.is_sep(full[0]) && style.is_sep(full[1])) ? 2 : 0;
    while (end < fullLen && !style.is_sep(full[end])) ++end;
    return Cached(rootCache, full, end);
}

const char* moPath::GetDir() {
    if (dirCache) return dirCache;
    if (isDir) return Cached(dirCache, full, fullLen);
    return Cached(dirCache, full, NameStart(full, fullLen));
}

const char* moPath::GetName() {
    if (nameCache) return nameCache;
    size_t start = NameStart(full, fullLen);
    return Cached(nameCache, full + start, fullLen - start);
}

const char* moPath::GetBase() {
    if (baseCache) return baseCache;
    size_t start = NameStart(full, fullLen);
    size_t end = fullLen;
    // The name's first character is not looked at: a dot file is its own base.
    for (size_t i = fullLen; i > start + 1; --i) {
        if (full[i - 1] == '.') {
            end = i - 1;
            break;
        }
    }
    return Cached(baseCache, full + start, end - start);
}

const char* moPath::GetSuffix(char ch) {
    if (suffixCache) return suffixCache;
    // The whole path is scanned, all but its first character, so a name
    // without the character takes its suffix from a directory name.
    size_t start = fullLen;
    for (size_t i = fullLen; i > 1; --i) {
        if (full[i - 1] == ch) {
            start = i - 1;
            break;
        }
    }
    return Cached(suffixCache, full + start, fullLen - start);
}

const char* moPath::OpenName() const {
    return dos::open_name(given, full);
}

char* moPath::CurDir() {
    size_t size = Larger(kMinWorkBuffer, dos::max_path());
    char* work = new char[size];
    const char* dir = dos::getcwd(work, size);
    // When the current directory cannot be read (removed, or deeper than the
    // platform can name), the relative current directory stands in for it:
    // a name joined to it still resolves, or fails, against the real one.
    if (!dir) dir = ".";
    size_t len = std::strlen(dir);
    const dos::PathStyle& style = Style();
    size_t resultLen = (len > 0 && style.is_sep(dir[len - 1])) ? len : len + 1;
    char* result = new char[resultLen + 1];
    std::memcpy(result, dir, len);
    result[resultLen - 1] = style.separator();
    result[resultLen] = '\0';
    delete[] work;
    return result;
}

const char* moPath::FindFirst(uint16_t attrib) {
    if (find)
        dos::findclose(find);  // the earlier search ends here
    else
        find = new dos::FindData();
    bool wholeDir = isDir && fullLen > 0 && Style().is_sep(full[fullLen - 1]);
    char* pattern = nullptr;
    if (wholeDir) {
        pattern = new char[fullLen + 4];
        std::memcpy(pattern, full, fullLen);
        std::memcpy(pattern + fullLen, "*.*", 4);
    }
    int rc = dos::findfirst(pattern ? pattern : full, attrib, find);
    delete[] pattern;
    return rc == 0 ? find->name : nullptr;
}

const char* moPath::FindNext() {
    if (!find) return nullptr;
    return dos::findnext(find) == 0 ? find->name : nullptr;
}
