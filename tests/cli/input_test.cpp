// End-to-end cases of odd input that both systems can set up: the null
// device as an event file, the program under another name, an event file
// that its user may not write. What only POSIX can set up (FIFOs, /dev/zero,
// symbolic links, sparse files, the superuser, strace) is in
// input_posix_test.cpp.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/cli_util.h"

namespace fs = std::filesystem;

namespace {

using cli::Changing;
using cli::EndsWork;
using cli::EventBytes;
using cli::Tornavel;

class Input : public cli::InTempDir {};

// The null device as named, and as the program names it (resolved).
#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
constexpr char kNullDeviceFull[] = "\\\\.\\NUL";
#else
constexpr char kNullDevice[] = "/dev/null";
constexpr char kNullDeviceFull[] = "/dev/null";
#endif

// A user's run: the POSIX superuser refuses a device at its open
// (root_posix_test).
TEST_F(Input, TheNullDeviceYieldsNoHeader) {
    const std::string noUser = cli::NoUnprivilegedUser();
    if (!noUser.empty()) GTEST_SKIP() << noUser;
    const auto r = cli::TornavelAsUser({"7:30", kNullDevice}, Cwd());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(
        EndsWork(r.err, std::string("ERROR! can't read 7 bytes from ") + kNullDeviceFull + "\n"))
        << r.err;
}

TEST_F(Input, TheProgramNameIsComparedIgnoringTheCaseOfLetters) {
    dir.Write("event.fd", EventBytes(6, 0));
    cli::InstallProgramAs(Path("TorNAVEL.EXE"));
    const auto same = Tornavel({"7:30", "event.fd"}, Cwd(), Path("TorNAVEL.EXE"));
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_TRUE(EndsWork(same.err)) << same.err;

    cli::InstallProgramAs(Path("tvl%s"));
    const auto renamed = Tornavel({"8:15", "event.fd"}, Cwd(), Path("tvl%s"));
    EXPECT_EQ(renamed.exitCode, 0);
    EXPECT_TRUE(EndsWork(renamed.err, "Tornavel renamed to tvl%s\n")) << renamed.err;
    EXPECT_EQ(renamed.out, Changing("07:30", "08:15", Path("event.fd")));
}

#ifdef _WIN32
// Whether the system refuses to open a read-only file for writing: Wine run
// by the superuser lets every file be written.
bool ReadOnlyIsEnforced(const std::string& path) {
    const int h = _open(path.c_str(), _O_WRONLY | _O_BINARY);
    if (h < 0) return true;
    _close(h);
    return false;
}
#endif

TEST_F(Input, AReadOnlyEventFileFailsAtOpen) {
    const std::string why = cli::NoUnprivilegedUser();
    if (!why.empty()) GTEST_SKIP() << why;
    fs::permissions(dir.path(), fs::perms::all);
    dir.Write("event.fd", EventBytes(6, 0));
    fs::permissions(Path("event.fd"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifdef _WIN32
    if (!ReadOnlyIsEnforced(Path("event.fd")))
        GTEST_SKIP() << "the read-only attribute is not enforced here (Wine run by the superuser)";
#endif
    const auto r = cli::TornavelAsUser({"7:30", "event.fd"}, Cwd());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(Path("event.fd"), EACCES, std::strerror(EACCES))))
        << r.err;
    EXPECT_EQ(dir.Read("event.fd"), EventBytes(6, 0));
}

}  // namespace
