// Full-path resolution, the current directory and the separator rules: the
// rules of both path styles on either system (the current directories
// faked), then the platform's own resolution against the real current
// directory.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "path/fake_drives.h"
#include "platform/dos.h"
#include "platform/pathstyle.h"
#include "support/compat.h"
#include "support/temp_dir.h"

namespace {

struct Row {
    std::string text;
    std::string full;  // or "<fail errno doserrno>"
};

void ExpectRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        EXPECT_EQ(ResolveText(row.text), row.full) << '"' << row.text << '"';
    }
}

// ---------------------------------------------------------------------------
// The styles

TEST(PathRules, SeparatorsOfEachStyle) {
    struct StyleRow {
        const dos::PathStyle& style;
        std::vector<char> separators;
        char written;
        bool windows;  // drive colons and UNC names
    };
    const StyleRow rows[] = {
        {dos::kPosixPaths, {'/'}, '/', false},
        {dos::kWindowsPaths, {'\\', '/'}, '\\', true},
    };
    for (const StyleRow& row : rows) {
        SCOPED_TRACE(row.style.name);
        FakeDrives drives(row.style, {});
        EXPECT_EQ(&dos::path_style(), &row.style);
        for (char c : {'/', '\\', ':', 'C', '.', '\0'}) {
            bool expected = false;
            for (char s : row.separators) expected |= c == s;
            EXPECT_EQ(dos::is_sep(c), expected) << "'" << c << "'";
            EXPECT_EQ(dos::is_drive_sep(c), row.windows && c == ':') << "'" << c << "'";
        }
        EXPECT_EQ(dos::sep(), row.written);
        EXPECT_EQ(row.style.drives, row.windows);
        EXPECT_EQ(row.style.unc, row.windows);
    }
}

TEST(PathRules, ThePlatformsStyleIsTheDefaultAndComesBack) {
#ifdef _WIN32
    const dos::PathStyle& native = dos::kWindowsPaths;
    const dos::PathStyle& other = dos::kPosixPaths;
#else
    const dos::PathStyle& native = dos::kPosixPaths;
    const dos::PathStyle& other = dos::kWindowsPaths;
#endif
    EXPECT_EQ(&dos::native_path_style(), &native);
    EXPECT_EQ(&dos::path_style(), &native);
    EXPECT_EQ(&dos::set_path_style(other), &native);
    EXPECT_EQ(&dos::path_style(), &other);
    EXPECT_EQ(dos::sep(), other.separator());
    EXPECT_EQ(&dos::set_path_style(native), &other);
    EXPECT_EQ(dos::sep(), native.separator());
}

TEST(PathRules, LongestPath) {
#ifdef _WIN32
    EXPECT_EQ(dos::max_path(), 32767u) << "the longest name of the wide calls";
#else
    EXPECT_EQ(dos::max_path(), static_cast<size_t>(PATH_MAX));
#endif
    EXPECT_GE(dos::max_path(), 260u);
}

// ---------------------------------------------------------------------------
// POSIX rules, with the current directory faked

const std::string kCwd = "/home/sysop/fd";

class PosixStylePaths : public ::testing::Test {
  protected:
    FakeDrives drives{dos::kPosixPaths, {{0, kCwd}}};
};

TEST_F(PosixStylePaths, LexicalResolution) {
    const std::string parent = "/home/sysop";
    ExpectRows({
        {"a", kCwd + "/a"},
        {"a/b.c", kCwd + "/a/b.c"},
        {".", kCwd},
        {"./", kCwd + "/"},
        {"..", parent},
        {"../x", parent + "/x"},
        {"a/./b", kCwd + "/a/b"},
        {"a//b", kCwd + "/a/b"},
        {"a/b/", kCwd + "/a/b/"},
        {"a/b//", kCwd + "/a/b/"},
        {"a/../b", kCwd + "/b"},
        {"a/..", kCwd},
        {"a\\b", kCwd + "/a\\b"},
        {"C:x", kCwd + "/C:x"},
        {"NAME.", kCwd + "/NAME."},
        {"x. ", kCwd + "/x. "},
        {"...", kCwd + "/..."},
        {"\\\\S\\H", kCwd + "/\\\\S\\H"},
        {"/", "/"},
        {"//", "/"},
        {"/x/../y", "/y"},
        {"//x///y", "/x/y"},
        {"/x/.", "/x"},
        {"/..", "<fail 2 2>"},
        {"/a/../..", "<fail 2 2>"},
        {"", "<fail 2 2>"},
    });
    EXPECT_EQ(dos::fullpath(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(PosixStylePaths, OnlyRelativeTextsReadTheCurrentDirectory) {
    for (const char* text : {"/x", "//x/..", "/"}) ResolveText(text);
    EXPECT_TRUE(FakeDrives::asked.empty());
    ResolveText("x");
    ResolveText("C:x");
    EXPECT_EQ(FakeDrives::asked, (std::vector<int>{0, 0}));
}

TEST_F(PosixStylePaths, DotDotAboveTheRootFailsFromARelativeText) {
    int depth = 0;
    for (char c : kCwd) depth += c == '/';
    std::string up;
    for (int i = 0; i < depth; ++i) up += "../";
    EXPECT_EQ(ResolveText(up), "/");
    EXPECT_EQ(ResolveText(up + ".."), "<fail 2 2>");
    EXPECT_EQ(ResolveText(up + "../x"), "<fail 2 2>");
}

TEST_F(PosixStylePaths, ResultMustFitTheBuffer) {
    EXPECT_EQ(ResolveText("/abc", 5), "/abc");  // four characters and the NUL
    EXPECT_EQ(ResolveText("/abc", 4), "<fail 34 87>");
    EXPECT_EQ(ResolveText("/abc/", 6), "/abc/");
    EXPECT_EQ(ResolveText("/abc/", 5), "<fail 34 87>");
    EXPECT_EQ(ResolveText("/", 2), "/");
    EXPECT_EQ(ResolveText("/", 1), "<fail 34 87>");
    EXPECT_EQ(ResolveText("/", 0), "<fail 34 87>");
    EXPECT_EQ(ResolveText("x", kCwd.size() + 3), kCwd + "/x");
    EXPECT_EQ(ResolveText("x", kCwd.size() + 2), "<fail 34 87>");
    // The current directory itself does not fit: the error is getdcwd's.
    EXPECT_EQ(ResolveText("x", kCwd.size()), "<fail 34 87>");
    EXPECT_EQ(ResolveText("x", 0), "<fail 34 87>");
}

// What the platform gives as the current directory is resolved by the same
// rules; one that is not absolute resolves nothing.
TEST(PosixStyleCurrentDirectory, TheCurrentDirectoryIsResolvedToo) {
    struct CwdRow {
        std::string cwd;
        std::string full;  // of "x"
    };
    const CwdRow rows[] = {
        {"/", "/x"},
        {"/WORK/", "/WORK/x"},
        {"//WORK//SUB", "/WORK/SUB/x"},
        {"/WORK/./SUB/..", "/WORK/x"},
        {"/..", "<fail 2 2>"},
        {"WORK", "<fail 2 2>"},
        {"", "<fail 2 2>"},
    };
    for (const CwdRow& row : rows) {
        FakeDrives drives(dos::kPosixPaths, {{0, row.cwd}});
        EXPECT_EQ(ResolveText("x"), row.full) << '"' << row.cwd << '"';
    }
}

// The current directory is read for every relative text and walked only
// when it is not the text walked last: the same text again, another one, the
// first one back, one that is already in its normal form, and one that the
// drive's service gives from storage of its own rather than the buffer, each
// resolve as the walk would have them.
const char* ownText = nullptr;
char* OwnTextGetdcwd(int, char*, size_t) {
    return const_cast<char*>(ownText);
}

TEST(PosixStyleCurrentDirectory, EachTextReadsItAndTheSameTextIsWalkedOnce) {
    const struct {
        std::string cwd;
        std::string text;
        std::string full;
    } rows[] = {
        {"/a/./b//c/../d", "n", "/a/b/d/n"},
        {"/a/./b//c/../d", "m/../k", "/a/b/d/k"},
        {"/x/y", "n", "/x/y/n"},
        {"/a/./b//c/../d", "..", "/a/b"},
        {"/p/q", "n", "/p/q/n"},
        {"/p/q", "../m", "/p/m"},
        {"/p/q/", "n", "/p/q/n"},
        {"/a/./b//c/../d", "n", "/a/b/d/n"},
    };
    for (const auto& row : rows) {
        FakeDrives drives(dos::kPosixPaths, {{0, row.cwd}});
        EXPECT_EQ(ResolveText(row.text), row.full) << row.cwd << " " << row.text;
        EXPECT_EQ(ResolveText(row.text), row.full) << row.cwd << " " << row.text << ", again";
        EXPECT_EQ(FakeDrives::asked.size(), 2u);
    }
    const dos::PathStyle& saved = dos::set_path_style(dos::kPosixPaths);
    const auto savedGetdcwd = dos::services.getdcwd;
    dos::services.getdcwd = OwnTextGetdcwd;
    for (const char* text : {"/s/./t", "/s/t", "/s/./t"}) {
        ownText = text;
        EXPECT_EQ(ResolveText("n"), "/s/t/n") << text;
        EXPECT_EQ(ResolveText("n"), "/s/t/n") << text << ", again";
    }
    dos::services.getdcwd = savedGetdcwd;
    dos::set_path_style(saved);
}

// ---------------------------------------------------------------------------
// Windows rules, with the drives faked: C: is current, D: is at its root,
// Z: is where Wine puts the host's root, every other drive is missing.

class WindowsStylePaths : public ::testing::Test {
  protected:
    FakeDrives drives{dos::kWindowsPaths,
                      {{0, "C:\\WORK\\SUB"}, {3, "C:\\WORK\\SUB"}, {4, "D:\\"}, {26, "Z:\\tmp"}}};
};

TEST_F(WindowsStylePaths, Resolution) {
    ExpectRows({
        // From the root of a drive.
        {"C:\\WORK\\EVENT.FD", "C:\\WORK\\EVENT.FD"},
        {"C:/WORK/EVENT.FD", "C:\\WORK\\EVENT.FD"},
        {"C:\\WORK\\.\\X\\..\\EVENT.FD", "C:\\WORK\\EVENT.FD"},
        {"C:\\\\WORK\\/\\EVENT.FD", "C:\\WORK\\EVENT.FD"},
        {"C:\\WORK\\", "C:\\WORK\\"},
        {"C:\\WORK//", "C:\\WORK\\"},
        {"C:\\WORK\\.", "C:\\WORK"},
        {"c:\\work\\event.fd", "c:\\work\\event.fd"},
        {"C:\\", "C:\\"},
        {"C:/", "C:\\"},
        {"C:\\X\\..", "C:\\"},
        {"Q:\\x.fd", "Q:\\x.fd"},  // nothing is asked of an absolute text
        // The last name loses the dots and blanks that end it.
        {"C:\\WORK\\NAME.", "C:\\WORK\\NAME"},
        {"C:\\WORK\\NAME..", "C:\\WORK\\NAME"},
        {"C:\\WORK\\EVENT.FD. .", "C:\\WORK\\EVENT.FD"},
        {"C:\\WORK\\...", "C:\\WORK\\"},
        {"C:\\WORK\\. ", "C:\\WORK\\"},
        {"C:\\WORK\\.x", "C:\\WORK\\.x"},
        {"C:\\WORK\\NAME.\\", "C:\\WORK\\NAME.\\"},
        {"C:\\WORK\\A.\\B", "C:\\WORK\\A.\\B"},
        {"C:\\X\\...\\..", "C:\\X"},
        // Relative to the current directory of the current drive.
        {"EVENT.FD", "C:\\WORK\\SUB\\EVENT.FD"},
        {"sub/x.fd", "C:\\WORK\\SUB\\sub\\x.fd"},
        {"a\\b", "C:\\WORK\\SUB\\a\\b"},
        {".", "C:\\WORK\\SUB"},
        {".\\", "C:\\WORK\\SUB\\"},
        {"..", "C:\\WORK"},
        {"..\\..", "C:\\"},
        {"1:x", "C:\\WORK\\SUB\\1:x"},  // only a letter names a drive
        // From the root of the current drive.
        {"\\EVENT.FD", "C:\\EVENT.FD"},
        {"/x/y", "C:\\x\\y"},
        {"\\", "C:\\"},
        // Relative to the current directory of the drive named.
        {"C:", "C:\\WORK\\SUB"},
        {"C:X", "C:\\WORK\\SUB\\X"},
        {"c:x", "C:\\WORK\\SUB\\x"},
        {"C:..\\Y", "C:\\WORK\\Y"},
        {"D:EVENT.FD", "D:\\EVENT.FD"},
        {"D:", "D:\\"},
        {"Z:event.fd", "Z:\\tmp\\event.fd"},
        // UNC names: the share is the root.
        {"\\\\SERVER\\SHARE\\EVENT.FD", "\\\\SERVER\\SHARE\\EVENT.FD"},
        {"//SERVER/SHARE/DIR/", "\\\\SERVER\\SHARE\\DIR\\"},
        {"\\\\SERVER\\SHARE", "\\\\SERVER\\SHARE\\"},
        {"\\\\SERVER\\SHARE\\X\\..", "\\\\SERVER\\SHARE\\"},
        {"\\\\SERVER\\SHARE\\\\X", "\\\\SERVER\\SHARE\\X"},
    });
}

// ".." above the root, a relative text on a drive that does not exist, an
// empty text and a UNC name without its share resolve to nothing.
TEST_F(WindowsStylePaths, TextsThatDoNotResolve) {
    ExpectRows({
        {"Z:\\..\\tmp\\x\\event.fd", "<fail 2 2>"},
        {"C:\\..", "<fail 2 2>"},
        {"C:\\WORK\\..\\..", "<fail 2 2>"},
        {"..\\..\\..", "<fail 2 2>"},
        {"\\..", "<fail 2 2>"},
        {"D:..", "<fail 2 2>"},
        {"\\\\SERVER\\SHARE\\..", "<fail 2 2>"},
        {"\\\\SERVER\\SHARE\\..\\OTHER", "<fail 2 2>"},
        {"\\\\SERVER", "<fail 2 2>"},
        {"\\\\SERVER\\", "<fail 2 2>"},
        {"\\\\SERVER\\\\SHARE", "<fail 2 2>"},
        {"\\\\", "<fail 2 2>"},
        {"", "<fail 2 2>"},
        {"Q:x.fd", "<fail 13 15>"},
        {"Q:", "<fail 13 15>"},
        {"q:..\\x", "<fail 13 15>"},
    });
}

// A device's name is the device in every directory and on every drive,
// also with an extension, a colon or blanks; nothing is asked of a drive.
TEST_F(WindowsStylePaths, DeviceNamesNameTheDevice) {
    ExpectRows({
        {"NUL", "\\\\.\\NUL"},
        {"nul", "\\\\.\\nul"},
        {"C:\\WORK\\NUL.TXT", "\\\\.\\NUL"},
        {"Q:con", "\\\\.\\con"},
        {"sub/Aux:", "\\\\.\\Aux"},
        {"PRN  .x", "\\\\.\\PRN"},
        {"COM1", "\\\\.\\COM1"},
        {"c:\\x\\lpt9.fd", "\\\\.\\lpt9"},
        {"\\\\.\\NUL", "\\\\.\\NUL"},
        {"NUL\\x\\..", "\\\\.\\NUL"},
        {"C:\\x\\nul.", "\\\\.\\nul"},
        // The console's input and output.
        {"CONIN$", "\\\\.\\CONIN$"},
        {"conout$", "\\\\.\\conout$"},
        {"C:\\WORK\\CoNiN$.fd", "\\\\.\\CoNiN$"},
        {"\\\\.\\CONOUT$", "\\\\.\\CONOUT$"},
        // Other names of the device namespace are shown as they are named,
        // with no separator added: they name no directory.
        {"\\\\.\\COM10", "\\\\.\\COM10"},
        {"//./COM10", "\\\\.\\COM10"},
        {"\\\\.\\COM10\\", "\\\\.\\COM10\\"},
        {"\\\\.\\COM10\\x\\..", "\\\\.\\COM10"},
        {"\\\\.\\PIPE\\a\\..\\b", "\\\\.\\PIPE\\b"},
        // Not devices: other names, COM0, a device as a directory, a share.
        {"NULL", "C:\\WORK\\SUB\\NULL"},
        {"COM0", "C:\\WORK\\SUB\\COM0"},
        {"XNUL.FD", "C:\\WORK\\SUB\\XNUL.FD"},
        {"CONIN", "C:\\WORK\\SUB\\CONIN"},
        {"CONIN$x", "C:\\WORK\\SUB\\CONIN$x"},
        {"NUL\\x", "C:\\WORK\\SUB\\NUL\\x"},
        {"\\\\S\\H\\NUL", "\\\\S\\H\\NUL"},
    });
    EXPECT_EQ(ResolveText("NUL", 8), "\\\\.\\NUL");
    EXPECT_EQ(ResolveText("NUL", 7), "<fail 34 87>");
}

// The POSIX style has no device names.
TEST(PosixStyleDevices, ADeviceNameIsAnOrdinaryName) {
    FakeDrives drives(dos::kPosixPaths, {{0, "/work"}});
    ExpectRows({{"NUL", "/work/NUL"}, {"con.txt", "/work/con.txt"}, {"CONIN$", "/work/CONIN$"}});
}

TEST_F(WindowsStylePaths, EachTextAsksForTheDriveItIsRelativeTo) {
    const struct {
        const char* text;
        std::vector<int> asked;
    } rows[] = {
        {"C:\\X", {}}, {"\\\\S\\H\\X", {}}, {"Q:\\X", {}},    {"X", {0}},          {"\\X", {0}},
        {"C:X", {3}},  {"d:X", {4}},        {"Q:x.fd", {17}}, {"Z:..\\tmp", {26}},
    };
    for (const auto& row : rows) {
        FakeDrives::asked.clear();
        ResolveText(row.text);
        EXPECT_EQ(FakeDrives::asked, row.asked) << row.text;
    }
}

TEST_F(WindowsStylePaths, ResultMustFitTheBuffer) {
    EXPECT_EQ(ResolveText("C:\\WORK", 8), "C:\\WORK");
    EXPECT_EQ(ResolveText("C:\\WORK", 7), "<fail 34 87>");
    EXPECT_EQ(ResolveText("C:\\", 4), "C:\\");
    EXPECT_EQ(ResolveText("C:\\", 3), "<fail 34 87>");
    EXPECT_EQ(ResolveText("C:\\", 0), "<fail 34 87>");
    EXPECT_EQ(ResolveText("C:\\X\\", 6), "C:\\X\\");
    EXPECT_EQ(ResolveText("C:\\X\\", 5), "<fail 34 87>");
    // A bare UNC root gets its separator, which must fit too.
    EXPECT_EQ(ResolveText("\\\\S\\H", 7), "\\\\S\\H\\");
    EXPECT_EQ(ResolveText("\\\\S\\H", 6), "<fail 34 87>");
    // C:\WORK\SUB is 11 characters.
    EXPECT_EQ(ResolveText("x", 14), "C:\\WORK\\SUB\\x");
    EXPECT_EQ(ResolveText("x", 13), "<fail 34 87>");
    // The current directory is read into the buffer: it must fit as well,
    // also where only its drive is kept.
    EXPECT_EQ(ResolveText("x", 11), "<fail 34 87>");  // getdcwd's own
    EXPECT_EQ(ResolveText("\\x", 12), "C:\\x");
    EXPECT_EQ(ResolveText("\\x", 11), "<fail 34 87>");
    EXPECT_EQ(ResolveText("x", 0), "<fail 34 87>");
}

// The current directory may be on a share: a leading separator is then the
// share's root.
// Each drive's directory is walked as its own: another drive's, a drive's
// root alone, and the current drive's again.
TEST(WindowsStyleCurrentDirectory, EachDriveIsWalkedAsItsOwn) {
    FakeDrives drives(dos::kWindowsPaths,
                      {{0, "C:\\W\\.\\X"}, {3, "C:\\W\\.\\X"}, {4, "D:\\V\\..\\U"}});
    ExpectRows({
        {"n", "C:\\W\\X\\n"},
        {"D:n", "D:\\U\\n"},
        {"C:n", "C:\\W\\X\\n"},
        {"\\r", "C:\\r"},
        {"n", "C:\\W\\X\\n"},
        {"D:..\\m", "D:\\m"},
        {"n", "C:\\W\\X\\n"},
    });
}

TEST(WindowsStyleCurrentDirectory, OnAUncShare) {
    FakeDrives drives(dos::kWindowsPaths, {{0, "\\\\SERVER\\SHARE\\DIR"}});
    ExpectRows({
        {"x", "\\\\SERVER\\SHARE\\DIR\\x"},
        {"..", "\\\\SERVER\\SHARE\\"},
        {"\\x", "\\\\SERVER\\SHARE\\x"},
        {"\\", "\\\\SERVER\\SHARE\\"},
        {"..\\..", "<fail 2 2>"},
        {"C:x", "<fail 13 15>"},
    });
}

TEST(WindowsStyleCurrentDirectory, TheCurrentDirectoryIsResolvedToo) {
    struct CwdRow {
        std::string cwd;
        std::string full;  // of "x"
    };
    const CwdRow rows[] = {
        {"C:\\", "C:\\x"},
        {"C:\\WORK\\", "C:\\WORK\\x"},
        {"C:/WORK/SUB", "C:\\WORK\\SUB\\x"},
        {"C:\\WORK\\.\\SUB\\..", "C:\\WORK\\x"},
        {"//S/H", "\\\\S\\H\\x"},
        {"C:\\..", "<fail 2 2>"},
        {"C:WORK", "<fail 2 2>"},
        {"\\WORK", "<fail 2 2>"},
        {"WORK", "<fail 2 2>"},
        {"\\\\S", "<fail 2 2>"},
        {"", "<fail 2 2>"},
    };
    for (const CwdRow& row : rows) {
        FakeDrives drives(dos::kWindowsPaths, {{0, row.cwd}});
        EXPECT_EQ(ResolveText("x"), row.full) << '"' << row.cwd << '"';
    }
}

// ---------------------------------------------------------------------------
// The text the system opens

// POSIX opens a relative name as written where the system reads it as the
// lexical resolution does (no "." or ".." part), and every relative name
// that has no absolute path; Windows always opens the absolute path.
TEST(OpenName, ByEachStyle) {
    struct NameRow {
        const dos::PathStyle& style;
        const char* given;
        const char* full;  // "" when none could be made
        const char* opened;
    };
    const NameRow rows[] = {
        {dos::kPosixPaths, "event.fd", "/home/sysop/fd/event.fd", "event.fd"},
        {dos::kPosixPaths, "node1/event.fd", "/home/sysop/fd/node1/event.fd", "node1/event.fd"},
        {dos::kPosixPaths, "node1//event.fd", "/home/sysop/fd/node1/event.fd", "node1//event.fd"},
        {dos::kPosixPaths, "...", "/home/sysop/fd/...", "..."},
        {dos::kPosixPaths, ".event.fd", "/home/sysop/fd/.event.fd", ".event.fd"},
        {dos::kPosixPaths, "event.fd.", "/home/sysop/fd/event.fd.", "event.fd."},
        {dos::kPosixPaths, "..x/y..", "/home/sysop/fd/..x/y..", "..x/y.."},
        {dos::kPosixPaths, "./event.fd", "/home/sysop/fd/event.fd", "/home/sysop/fd/event.fd"},
        {dos::kPosixPaths, "a/./b", "/home/sysop/fd/a/b", "/home/sysop/fd/a/b"},
        {dos::kPosixPaths, "../x.fd", "/home/sysop/x.fd", "/home/sysop/x.fd"},
        {dos::kPosixPaths, "link/..", "/home/sysop/fd", "/home/sysop/fd"},
        {dos::kPosixPaths, "a/.", "/home/sysop/fd/a", "/home/sysop/fd/a"},
        {dos::kPosixPaths, "/fd/./event.fd", "/fd/event.fd", "/fd/event.fd"},
        {dos::kPosixPaths, "/fd/event.fd", "/fd/event.fd", "/fd/event.fd"},
        // No absolute path: the current directory removed, or too deep.
        {dos::kPosixPaths, "../x.fd", "", "../x.fd"},
        {dos::kPosixPaths, "ev.fd", "", "ev.fd"},
        {dos::kPosixPaths, "/../x.fd", "", ""},
        {dos::kPosixPaths, "", "", ""},
        {dos::kWindowsPaths, "event.fd", "C:\\FD\\event.fd", "C:\\FD\\event.fd"},
        {dos::kWindowsPaths, "..\\x.fd", "C:\\x.fd", "C:\\x.fd"},
        {dos::kWindowsPaths, "event.fd", "", ""},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(std::string(row.style.name) + " \"" + row.given + "\", \"" + row.full + "\"");
        EXPECT_STREQ(dos::open_name(row.style, row.given, row.full), row.opened);
    }
    EXPECT_STREQ(dos::open_name(dos::kPosixPaths, nullptr, nullptr), "");
    EXPECT_STREQ(dos::open_name(dos::kPosixPaths, "x", nullptr), "x");
}

// ---------------------------------------------------------------------------
// The platform's own rules and current directory

// Works in a fresh directory as the current one and returns to the old one.
class Paths : public ::testing::Test {
  protected:
    void SetUp() override {
        oldCwd = std::filesystem::current_path().string();
        cwd = dir.path().string();
        ASSERT_EQ(dos::chdir(cwd.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(dos::chdir(oldCwd.c_str()), 0); }

    TempDir dir;
    std::string cwd;
    std::string oldCwd;
};

TEST_F(Paths, RelativeTextsResolveAgainstTheCurrentDirectory) {
    const std::string s(1, dos::sep());
    EXPECT_EQ(ResolveText("EVENT.FD"), cwd + s + "EVENT.FD");
    EXPECT_EQ(ResolveText("sub/x.fd"), cwd + s + "sub" + s + "x.fd");
    EXPECT_EQ(ResolveText("sub/../.."), std::filesystem::path(cwd).parent_path().string());
    ASSERT_EQ(::mkdir((cwd + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(dos::chdir("sub"), 0);
    EXPECT_EQ(ResolveText("x.fd"), cwd + s + "sub" + s + "x.fd") << "chdir moves the base";
}

TEST_F(Paths, GetcwdGivesTheCurrentDirectory) {
    char buf[PATH_MAX];
    EXPECT_EQ(dos::getcwd(buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), cwd);
    EXPECT_EQ(dos::getdcwd(0, buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), cwd);
    char small[4];
    EXPECT_EQ(dos::getcwd(small, sizeof small), nullptr);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(dos::getdcwd(0, small, sizeof small), nullptr);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(dos::getdcwd(0, small, 0), nullptr);
    EXPECT_EQ(errno, ERANGE);
}

TEST_F(Paths, SymlinksAreNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links are POSIX-only";
#else
    ASSERT_EQ(::mkdir((cwd + "/real").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((cwd + "/real/deep").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("real/deep", (cwd + "/link").c_str()), 0);
    EXPECT_EQ(ResolveText("link/.."), cwd);
    EXPECT_EQ(ResolveText("link/x"), cwd + "/link/x");
#endif
}

TEST_F(Paths, LongPathsResolveAndOpen) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX folders; on Windows a folder deeper than 260 characters is made with "
                    "the system's wide calls (Win32.AFolderDeeperThanTheOldLimit)";
#else
    for (size_t length : {300u, 3000u}) {
        std::string rel;
        std::string part(99, 'd');
        while (rel.size() < length) {
            if (!rel.empty()) rel += '/';
            rel += part;
            ASSERT_EQ(::mkdir((cwd + "/" + rel).c_str(), 0700), 0) << rel.size();
        }
        std::string file = rel + "/event.fd";
        std::string full = ResolveText(file, PATH_MAX);
        EXPECT_EQ(full, cwd + "/" + file);
        int h = dos::sopen(full.c_str(), dos::kOpenRdWr | dos::kOpenCreate | dos::kOpenBinary,
                           dos::kShareDenyWr, dos::kPermRW);
        EXPECT_GE(h, 0) << full.size();
        EXPECT_EQ(dos::write(h, "ok", 2), 2);
        EXPECT_EQ(dos::close(h), 0);
        ASSERT_EQ(dos::chdir(cwd.c_str()), 0);
        std::string top = cwd + "/" + part;
        std::filesystem::remove_all(top);
    }
#endif
}

}  // namespace
