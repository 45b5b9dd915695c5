// Full-path resolution, written once for both halves: lexical, as DOS's is,
// by the rules of a path style (platform/pathstyle.h). The only thing asked
// of the system is the current directory of a drive, through the table
// entry getdcwd, so that a test can fake the drives of either system.
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/dos.h"
#include "platform/pathstyle.h"
#include "platform/services.h"

namespace dos {
namespace {

// How a text begins, and what it is resolved against.
enum class Start {
    kRelative,       // "x": the current directory of the current drive
    kDriveRelative,  // "C:x": the current directory of drive C:
    kDriveRoot,      // "\x": the root of the current drive
    kAbsolute,       // "/x", "C:\x", "\\server\share\x"
    kNoRoot,         // "\\server" without a share: names nothing
};

struct Head {
    Start start = Start::kRelative;
    int drive = 0;         // kDriveRelative: 1 for A:, 2 for B:, ...
    size_t len = 0;        // characters of the text that the head takes
    size_t serverEnd = 0;  // UNC: where the server's name ends (at a separator)
    bool unc = false;      // the root is \\server\share
    bool device = false;   // that root is a name of the device namespace, \\.\name
    bool letter = false;   // the root is a drive, its colon and a separator
};

int DriveNumber(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    return 0;
}

size_t NameEnd(const PathStyle& style, const char* text, size_t at) {
    while (text[at] != '\0' && !style.is_sep(text[at])) ++at;
    return at;
}

// True when `text` is relative to the current directory of the current
// drive, as ParseHead would find it (kRelative): it begins with neither a
// separator nor a drive and its colon.
bool IsRelative(const PathStyle& style, const char* text) {
    return !style.is_sep(text[0]) && !(style.drives && DriveNumber(text[0]) != 0 && text[1] == ':');
}

inline Head ParseHead(const PathStyle& style, const char* text) {
    Head h;
    if (style.unc && style.is_sep(text[0]) && style.is_sep(text[1])) {
        // \\server\share: both names present, one separator between them.
        h.unc = true;
        h.serverEnd = NameEnd(style, text, 2);
        size_t shareAt = h.serverEnd + 1;
        if (h.serverEnd == 2 || text[h.serverEnd] == '\0' || text[shareAt] == '\0' ||
            style.is_sep(text[shareAt])) {
            h.start = Start::kNoRoot;
            return h;
        }
        h.start = Start::kAbsolute;
        h.len = NameEnd(style, text, shareAt);
        h.device = h.serverEnd == 3 && text[2] == '.';
        return h;
    }
    if (style.drives && DriveNumber(text[0]) != 0 && text[1] == ':') {
        if (style.is_sep(text[2])) {
            h.start = Start::kAbsolute;
            h.letter = true;
            h.len = 3;
        } else {
            h.start = Start::kDriveRelative;
            h.drive = DriveNumber(text[0]);
            h.len = 2;
        }
        return h;
    }
    if (style.is_sep(text[0])) {
        // Where there are drives, a leading separator is the current drive's root.
        h.start = style.drives ? Start::kDriveRoot : Start::kAbsolute;
        h.len = style.drives ? 0 : 1;
    }
    return h;
}

// The current directory of the last resolution against one, as it was read
// and in its normal form (root, the steps walked), so that a run over many
// relative names walks it once: a text read again that is the same, under
// the same style, is taken in its normal form as it stands (whichever drive
// it is of: the form is the text's). A directory longer than the room here
// is walked every time.
constexpr size_t kKeptDirRoom = 1024;
struct KeptDir {
    const PathStyle* style = nullptr;
    size_t readLen = 0;  // 0: nothing kept
    size_t len = 0;
    size_t rootLen = 0;
    bool bareRootSep = true;
    bool asRead = false;  // the normal form is the text as read
    char read[kKeptDirRoom] = {};
    char normal[kKeptDirRoom] = {};
};
// Constant-initialised (every member has its initial value), so that no
// code runs for it before main and none of its pages is touched before the
// first resolution.
KeptDir kept;

// The absolute path being built in the caller's buffer. The texts it is
// built from may lie in that same buffer (the current directory is read
// into it): every step writes only where the source has been read already,
// and the terminating NUL is written at the end.
class Result {
  public:
    Result(const PathStyle& style, char* buf, size_t size)
        : style_(style), sep_(style.separator()), buf_(buf), size_(size) {}

    // Writes the root that `head` found at the start of `text`.
    bool Root(const char* text, const Head& head) {
        if (head.len + 1 > size_) return false;
        if (head.unc) {
            std::memmove(buf_ + 2, text + 2, head.len - 2);
            buf_[0] = buf_[1] = buf_[head.serverEnd] = sep_;
        } else if (head.letter) {
            buf_[0] = text[0];
            buf_[1] = ':';
            buf_[2] = sep_;
        } else {
            buf_[0] = sep_;
        }
        len_ = rootLen_ = head.len;
        bareRootSep_ = !head.device;
        return true;
    }

    // Drops what follows the root.
    void KeepRoot() { len_ = rootLen_; }

    // Starts the path with the current directory `cwd` (read into the
    // buffer, as a rule): its root alone with `rootOnly`, else its root and
    // its steps, walked, or taken from `kept` when that holds this text. 0,
    // or the errno of the failure.
    int Directory(const char* cwd, bool rootOnly) {
        if (!rootOnly && kept.readLen != 0 && kept.style == &style_ &&
            std::strcmp(kept.read, cwd) == 0)
            return Take(cwd);
        const size_t readLen = std::strlen(cwd);
        Head head = ParseHead(style_, cwd);
        if (head.start != Start::kAbsolute) return ENOENT;
        // The walk may overwrite the text as read: it is kept first.
        const bool keep = !rootOnly && readLen < sizeof kept.read;
        if (keep) {
            kept.readLen = 0;
            std::memcpy(kept.read, cwd, readLen + 1);
        }
        if (!Root(cwd, head)) return ERANGE;
        if (rootOnly) return 0;
        if (int err = Walk(cwd + head.len, cwd + readLen)) return err;
        if (keep && len_ < sizeof kept.normal) Keep(readLen);
        return 0;
    }

    // Applies every component of the text from `p` to `textEnd` (its NUL):
    // "." stays, ".." goes up, a name is added. 0, or the errno of the
    // failure.
    int Walk(const char* p, const char* textEnd) {
        while (p < textEnd) {
            while (style_.is_sep(*p)) ++p;
            const char* end = ComponentEnd(p, textEnd);
            size_t n = static_cast<size_t>(end - p);
            if (n == 2 && p[0] == '.' && p[1] == '.') {
                if (!Up()) return ENOENT;
            } else if (n > 0 && !(n == 1 && p[0] == '.')) {
                if (!Add(p, n)) return ERANGE;
            }
            p = end;
        }
        return 0;
    }

    // Ends the text. Without `trailing` (the text did not end with a
    // separator) the last name loses the dots and blanks that end it where
    // the style says so; a name of nothing else leaves its directory, with
    // a separator. With `trailing` and for a bare root the text ends with a
    // separator; a name of the device namespace ("\\.\COM10") is no
    // directory and gets none added, as the system names it.
    // False when that does not fit.
    bool Finish(bool trailing) {
        if (!trailing && style_.trimsNameEnd) {
            while (len_ > rootLen_ && (buf_[len_ - 1] == '.' || buf_[len_ - 1] == ' ')) --len_;
        }
        const bool bareRoot = len_ == rootLen_ && bareRootSep_;
        if ((trailing || bareRoot) && buf_[len_ - 1] != sep_) {
            if (len_ + 2 > size_) return false;
            buf_[len_++] = sep_;
        }
        buf_[len_] = '\0';
        return true;
    }

  private:
    // Where the component at `p` ends: at the next separator or the text's end.
    const char* ComponentEnd(const char* p, const char* textEnd) const {
        const size_t left = static_cast<size_t>(textEnd - p);
        if (style_.separators[1] == '\0') {
            const void* sep = std::memchr(p, style_.separators[0], left);
            return sep != nullptr ? static_cast<const char*>(sep) : textEnd;
        }
        const char* end = p;
        while (end < textEnd && !style_.is_sep(*end)) ++end;
        return end;
    }

    // The kept directory, whose text as read is `cwd`.
    int Take(const char* cwd) {
        if (kept.len + 1 > size_) return ERANGE;
        if (!kept.asRead || cwd != buf_) std::memcpy(buf_, kept.normal, kept.len);
        len_ = kept.len;
        rootLen_ = kept.rootLen;
        bareRootSep_ = kept.bareRootSep;
        return 0;
    }

    // Keeps the directory just walked, which was `readLen` characters as
    // read (now in `kept.read`).
    void Keep(size_t readLen) {
        std::memcpy(kept.normal, buf_, len_);
        kept.asRead = len_ == readLen && std::memcmp(kept.normal, kept.read, len_) == 0;
        kept.len = len_;
        kept.rootLen = rootLen_;
        kept.bareRootSep = bareRootSep_;
        kept.style = &style_;
        kept.readLen = readLen;
    }

    bool Add(const char* name, size_t n) {
        bool join = buf_[len_ - 1] != sep_;
        if (len_ + (join ? 1 : 0) + n + 1 > size_) return false;
        if (join) buf_[len_++] = sep_;
        std::memmove(buf_ + len_, name, n);
        len_ += n;
        return true;
    }

    // Drops the last component; false at the root.
    bool Up() {
        if (len_ == rootLen_) return false;
        size_t i = len_;
        while (i > rootLen_ && buf_[i - 1] != sep_) --i;
        len_ = i > rootLen_ ? i - 1 : rootLen_;
        return true;
    }

    const PathStyle& style_;
    const char sep_;
    char* const buf_;
    const size_t size_;
    size_t len_ = 0;
    size_t rootLen_ = 0;
    bool bareRootSep_ = true;  // a bare root ends with a separator
};

// The device whose name the last name of `text` is, if any: where it starts
// in `text` and how long it is (3 to 7). The name may carry an extension or
// a colon and end in blanks ("nul.txt", "CON:", "AUX ").
struct Device {
    size_t at = 0;
    size_t len = 0;
};

bool IsDeviceName(const char* name, size_t n) {
    if (n < 3 || n > 7) return false;
    char up[8] = {};
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        up[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    for (const char* d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (std::strcmp(up, d) == 0) return true;
    }
    return n == 4 && (std::memcmp(up, "COM", 3) == 0 || std::memcmp(up, "LPT", 3) == 0) &&
           up[3] >= '1' && up[3] <= '9';
}

Device FindDevice(const PathStyle& style, const char* text) {
    Device dev;
    if (!style.devices) return dev;
    // A UNC name is looked up on its server, unless it is the device
    // namespace "\\.\" that a device resolves to.
    bool unc = style.is_sep(text[0]) && style.is_sep(text[1]);
    if (unc && !(text[2] == '.' && style.is_sep(text[3]))) return dev;
    size_t start = 0;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (style.is_sep(text[i]) || (i == 1 && text[1] == ':' && DriveNumber(text[0]) != 0)) {
            start = i + 1;
        }
    }
    size_t n = 0;
    while (text[start + n] != '\0' && text[start + n] != '.' && text[start + n] != ':') ++n;
    size_t name = n;
    while (name > 0 && text[start + name - 1] == ' ') --name;
    if (IsDeviceName(text + start, name)) {
        dev.at = start;
        dev.len = name;
    }
    return dev;
}

char* Fail(int err) {
    set_error(err);
    return nullptr;
}

// Writes the device `dev` that `text` names as "\\.\NAME" into `buf`, which
// `text` may lie in.
char* DevicePath(const char* text, const Device& dev, char* buf, size_t size) {
    if (dev.len + 5 > size) return Fail(ERANGE);
    std::memmove(buf + 4, text + dev.at, dev.len);
    std::memcpy(buf, "\\\\.\\", 4);
    buf[dev.len + 4] = '\0';
    return buf;
}

// True when a component of `text` is "." or "..": a dot that begins a
// component (at the start or after a separator) and ends it, alone or with
// a second dot.
bool HasDotPart(const PathStyle& style, const char* text) {
    for (const char* dot = std::strchr(text, '.'); dot != nullptr;
         dot = std::strchr(dot + 1, '.')) {
        if (dot != text && !style.is_sep(dot[-1])) continue;
        const char* after = dot[1] == '.' ? dot + 2 : dot + 1;
        if (*after == '\0' || style.is_sep(*after)) return true;
    }
    return false;
}

}  // namespace

char* resolve_path(const PathStyle& style, char* buf, const char* path, size_t size) {
    if (path == nullptr || *path == '\0') return Fail(ENOENT);
    Device dev = style.devices ? FindDevice(style, path) : Device{};
    if (dev.len != 0) return DevicePath(path, dev, buf, size);
    Head head = ParseHead(style, path);
    if (head.start == Start::kNoRoot) return Fail(ENOENT);
    Result r(style, buf, size);
    if (head.start == Start::kAbsolute) {
        if (!r.Root(path, head)) return Fail(ERANGE);
    } else {
        // The current directory of the drive: of the one named, or of the
        // current one. It fails (errno set) for a drive that does not exist.
        const char* cwd = services.getdcwd(head.drive, buf, size);
        if (cwd == nullptr) return nullptr;
        const bool rootOnly = head.start == Start::kDriveRoot;
        if (int err = r.Directory(cwd, rootOnly)) return Fail(err);
        if (rootOnly) r.KeepRoot();
    }
    const size_t n = std::strlen(path);
    if (int err = r.Walk(path + head.len, path + n)) return Fail(err);
    if (!r.Finish(style.is_sep(path[n - 1]))) return Fail(ERANGE);
    // The steps may end at a device's name ("nul\x\.."): that is the device
    // too, so that a resolved path resolves to itself.
    if (style.devices) dev = FindDevice(style, buf);
    if (dev.len != 0) return DevicePath(buf, dev, buf, size);
    return buf;
}

namespace {

inline const char* OpenName(const PathStyle& style, const char* given, const char* full) {
    const char* resolved = full != nullptr ? full : "";
    if (!style.opensRelativeAsWritten || given == nullptr || *given == '\0') return resolved;
    if (!IsRelative(style, given)) return resolved;
    if (*resolved == '\0' || !HasDotPart(style, given)) return given;
    return resolved;
}

}  // namespace

const char* open_name(const PathStyle& style, const char* given, const char* full) {
    return OpenName(style, given, full);
}

const char* open_name(const char* given, const char* full) {
    return OpenName(path_style(), given, full);
}

char* service::fullpath(char* buf, const char* path, size_t size) {
    return resolve_path(path_style(), buf, path, size);
}

}  // namespace dos
