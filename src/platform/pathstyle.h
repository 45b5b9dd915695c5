// Path styles: how a system spells its path names, as data.
//
// A style gives the characters that separate the components of a path, the
// one that Tornavel writes, and which roots a path may begin with: a drive
// letter and its colon, a UNC name (\\server\share), or one separator. The
// full-path resolution (resolve_path) and the component scans of moPath
// follow the active style. It is the platform's own unless a test switches
// it, so that both systems' rules are tested on either system.
#pragma once

#include <cstddef>

namespace dos {

struct PathStyle {
    const char* name;    // "POSIX" or "Windows", for messages
    char separators[3];  // every separator, NUL-terminated; the first one is written
    bool drives;         // "C:" names a drive, each drive with its own current directory
    bool unc;            // "\\server\share" names a root
    // A name never ends in a dot or a blank: unless the text ends with a
    // separator, the last name of the resolved path loses those (Windows
    // opens "EVENT.FD." as "EVENT.FD"), and a last name of nothing else
    // ("...") leaves the directory it is in.
    bool trimsNameEnd;
    // The names of the character devices (CON, PRN, AUX, NUL, COM1 to COM9,
    // LPT1 to LPT9) and of the console's input and output (CONIN$, CONOUT$)
    // name the device in every directory, also with an extension: a text
    // whose last name is one resolves to the device, "\\.\NUL", as the
    // system's own resolution gives it.
    bool devices;
    // The system opens a relative name by the same steps as the lexical
    // resolution when the name has no "." or ".." part (POSIX: no symbolic
    // link can make the two differ then), so such a name is given to the
    // system as written (open_name).
    bool opensRelativeAsWritten;
    char separator() const { return separators[0]; }
    bool is_sep(char c) const { return c != '\0' && (c == separators[0] || c == separators[1]); }
};

// POSIX: "/" only (a backslash is an ordinary character), no drives, one
// root, relative names opened as written. Windows: "\" and "/" ("\"
// written), drive letters, UNC names, name ends trimmed, device names, every
// name opened by its full path (which takes the long-path prefix).
extern const PathStyle kPosixPaths;
extern const PathStyle kWindowsPaths;

// The style of this platform (each half names it).
const PathStyle& native_path_style();
// The same, as a reference constant-initialised by each half, so that the
// active style is known without a call.
extern const PathStyle& kNativePaths;
// The active style: the platform's own until set_path_style changes it.
// Inline, since every naming and every resolution asks for it.
extern const PathStyle* activePathStyle;  // null: the platform's own
inline const PathStyle& path_style() {
    return activePathStyle != nullptr ? *activePathStyle : kNativePaths;
}
// Makes `style` the active one; returns the one that was active, which the
// caller puts back when done.
const PathStyle& set_path_style(const PathStyle& style);

// Resolves `path` to an absolute path in `buf` (`size` bytes) by the rules of
// `style`, lexically: nothing on disk is consulted (symbolic links are not
// followed) but the current directory of the drive the text is relative to,
// read through dos::services.getdcwd.
//
// A relative text is joined to the current directory (on Windows, to the
// current directory of the drive it names, or of the current drive); "." and
// ".." steps and doubled separators are removed; a text that ends with a
// separator keeps one, and a bare root ("/", "C:\", "\\server\share\")
// always ends with one, but for a name of the device namespace
// ("\\.\COM10"), which names no directory; where the style trims name
// ends, so does the last name. The result is written with the style's
// separator.
//
// Where the style has device names, a text (not a UNC name other than
// "\\.\") whose last name is a device's resolves to "\\.\" and that name,
// in the case given, before anything else is looked at; so does a text
// whose resolved path ends in a device's name.
//
// Returns buf, or null with errno and doserrno set: ENOENT for an empty or
// absent text, a ".." above the root and a text that names no root (a UNC
// name without its share), ERANGE when the result does not fit `size`, and
// the error of getdcwd when the current directory cannot be read (on
// Windows a drive that does not exist).
char* resolve_path(const PathStyle& style, char* buf, const char* path, size_t size);

// The text that the system is given to open a file named `given`, whose
// absolute path `full` was made by resolve_path (empty when none could be
// made), by the rules of `style`. Where the style opens relative names as
// written: a relative `given` without a "." or ".." part is opened as it is,
// and so is every relative `given` without an absolute path (the current
// directory removed, or deeper than the system can name), by the system's
// own rules. Otherwise `full`: a name with a ".." part keeps the lexical
// meaning that the messages show.
const char* open_name(const PathStyle& style, const char* given, const char* full);

}  // namespace dos
