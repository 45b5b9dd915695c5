// Helpers of the end-to-end tests: run the built program, take the start-up
// banner off its standard error, build event files.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/regex_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace cli {

// The start-up banner: an empty line, the version line, the attribution
// line and an empty line. Its words are the banner's own business; the
// tests only take it off when it is there.
inline std::string StripBanner(const std::string& err) {
    static const std::regex banner(
        "^\\n[^\\n]* - FrontDoor @-event start time changer\\n[^\\n]*\\n\\n");
    std::smatch m;
    if (std::regex_search(err, m, banner)) return err.substr(m.length(0));
    return err;
}

// The elapsed-time line and the empty line that end standard error after a
// work run.
inline const std::string& ActiveTail() {
    static const std::string tail = "active: \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\n\\n";
    return tail;
}

// A text for use inside a regular expression (support/regex_text.h).
inline std::string Quote(const std::string& text) {
    return RegexLiteral(text);
}

// How often `what` occurs in `text`, overlaps counted.
inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The contents of a file that is not an event file: runs must leave it alone.
inline const std::string kNotes = "notes, not an event file\n";

// True when `text` is `before` followed by the elapsed-time tail.
inline bool EndsWork(const std::string& text, const std::string& before = "") {
    return std::regex_match(text, std::regex(RegexLiteral(before) + ActiveTail()));
}

struct Result {
    int exitCode;
    std::string out;
    std::string err;  // without the banner
    std::string rawErr;
    int signal;  // the signal that ended the run, or 0
};

// A run of the program (or of `argv0`) with `args`, started as `options` say.
inline Result Tornavel(const std::vector<std::string>& args, const RunOptions& options,
                       const std::string& argv0 = TornavelExe()) {
    std::vector<std::string> argv{argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = RunProgram(argv, options);
    return Result{r.exitCode, r.out, StripBanner(r.err), r.err, r.signal};
}

inline Result Tornavel(const std::vector<std::string>& args, const std::string& cwd = "",
                       const std::string& argv0 = TornavelExe(), double timeout = 60) {
    RunOptions options;
    options.cwd = cwd;
    options.timeoutSeconds = timeout;
    return Tornavel(args, options, argv0);
}

// The built program under another name at `path`: a symbolic link on POSIX,
// a copy on Windows (where links need rights).
inline void InstallProgramAs(const std::string& path) {
#ifdef _WIN32
    std::filesystem::copy_file(TornavelExe(), path);
#else
    std::filesystem::create_symlink(TornavelExe(), path);
#endif
}

// Why the tests cannot run the program as an unprivileged user here, or
// empty when they can. The superuser, whom file modes do not stop, starts it
// through setpriv as user 65534; on Windows every user is refused a
// read-only file, the test's own user too.
inline std::string NoUnprivilegedUser() {
#ifndef _WIN32
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0)
        return "running as root without setpriv: no unprivileged user to test with";
#endif
    return "";
}

// A run of the program with `args` in `cwd` as an unprivileged user.
inline Result TornavelAsUser(const std::vector<std::string>& args, const std::string& cwd) {
#ifndef _WIN32
    if (geteuid() == 0) {
        std::vector<std::string> argv{"--reuid=65534", "--regid=65534", "--clear-groups",
                                      TornavelExe()};
        argv.insert(argv.end(), args.begin(), args.end());
        return Tornavel(argv, cwd, "/usr/bin/setpriv");
    }
#endif
    return Tornavel(args, cwd);
}

// A FrontDoor event file: the 7-byte header with the "@" event at hh:mm,
// then event data.
inline std::string EventBytes(int hour, int minute) {
    std::string bytes("\x40\x80\x2A\x00\x00\x00\x01", 7);
    bytes[3] = static_cast<char>(hour);
    bytes[4] = static_cast<char>(minute);
    static const char data[] = "\x02\x00\x3C\x00MAIL-A\x00\x00\x7F\x00\x00\x11\x22\x02\x04\x1E";
    bytes.append(data, sizeof data - 1);
    return bytes;
}

// `count` event files e0000.fd, e0001.fd, ... at 06:00; their names.
inline std::vector<std::string> EventFiles(const TempDir& dir, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "e%04d.fd", i);
        dir.Write(name, EventBytes(6, 0));
        names.push_back(name);
    }
    return names;
}

// The same bytes with a new time.
inline std::string WithTime(std::string bytes, int hour, int minute) {
    bytes[3] = static_cast<char>(hour);
    bytes[4] = static_cast<char>(minute);
    return bytes;
}

inline std::string Changing(const std::string& from, const std::string& to,
                            const std::string& path) {
    return "changing @-event from " + from + " to " + to + " in " + path + "\n";
}

// How the messages show a text that holds a control character: quoted
// whole as $'...', `escaped` being the text with its escapes (\n, \t, \\,
// \', \xHH). A text without one is shown as it is.
inline std::string ShellQuoted(const std::string& escaped) {
    return "$'" + escaped + "'";
}

// A name as the messages show it, and the same name with its control
// characters escaped (empty when it has none).
struct ShownName {
    std::string name;
    std::string escaped;
    // `text` (which holds the name in place of `name`) as shown.
    std::string Show(const std::string& text) const {
        if (escaped.empty()) return text;
        std::string inside = text;
        inside.replace(inside.rfind(name), name.size(), escaped);
        return ShellQuoted(inside);
    }
};

// The name in a test's name: in quotes, every byte outside printable ASCII
// as \xHH, so that no test name holds a control or a character that turns
// the text around it.
inline void PrintTo(const ShownName& n, std::ostream* os) {
    static const char kHex[] = "0123456789ABCDEF";
    *os << '"';
    for (unsigned char c : n.name) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            *os << static_cast<char>(c);
        else
            *os << "\\x" << kHex[c >> 4] << kHex[c & 0xF];
    }
    *os << '"';
}

// The report of an event file that could not be opened, with DebugLevel 0.
inline std::string OpenFailed(const std::string& path, int err, const std::string& text) {
    return "Tornavel: error: file \"" + path + "\" Open-F can't open\n  (errno " +
           std::to_string(err) + ", " + text + ")\n";
}

// The line that follows the report of an open refused because another
// program holds the file: when the run did not wait for it, and when it
// waited `seconds` seconds (-w).
inline std::string HeldLine() {
    return "  (held by another program; -wSECONDS waits for it)\n";
}
inline std::string HeldLine(unsigned seconds) {
    return "  (held by another program for " + std::to_string(seconds) + " s)\n";
}

// A test that runs the program in a fresh directory of its own.
class InTempDir : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return dir.File(name); }
    std::string Cwd() const { return dir.path().string(); }
    TempDir dir;
};

}  // namespace cli
