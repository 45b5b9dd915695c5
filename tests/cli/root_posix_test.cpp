// A run of the superuser over another user's files, end to end, with user
// 65534 as that user, who would attack it: a log is kept only in a folder
// of root's own and never opened through a link, nor when it is of the
// wrong kind or owner; an event file that is not a regular file is refused
// at its open. Every refused log is reported and the run goes on without
// it, its exit status that of the event files. Built for POSIX only; the
// tests need the superuser and setpriv, and skip without them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "support/user_names.h"

namespace fs = std::filesystem;

namespace {

using cli::Changing;
using cli::EndsWork;
using cli::EventBytes;
using cli::Tornavel;
using cli::WithTime;

constexpr uid_t kOther = 65534;

// What the run reports of a log that it refused: the open's report, the
// line that says why, and the log switch's own line.
std::string Refused(const std::string& log, int err, const std::string& why) {
    return cli::OpenFailed(log, err, std::strerror(err)) + "  (" + why + ")\n" + "can't open " +
           log + " as logfile\n";
}

const std::string kOnlyRoot = "as root, keep the log in a folder that only root can write";

class Root : public cli::InTempDir {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "runs of the superuser; this test runs as a user";
        const std::string noUser = cli::NoUnprivilegedUser();
        if (!noUser.empty()) GTEST_SKIP() << noUser;
        // The test's folder is root's own, and others may enter it.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        dir.Write("event.fd", EventBytes(6, 0));
    }

    // A folder in the test's folder with this owner and mode.
    std::string Folder(const std::string& name, uid_t uid, gid_t gid, mode_t mode) const {
        const std::string path = Path(name);
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    // A run of the superuser with the log `log` over event.fd: it changes
    // the file and ends with exit status 0 whatever becomes of the log.
    cli::Result RunWithLog(const std::string& log) {
        const auto started = std::chrono::steady_clock::now();
        const auto r = Tornavel({"-l" + log, "7:30", "event.fd"}, Cwd(), TornavelExe(), 20);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10))
            << "the run waited for its log";
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
        EXPECT_EQ(dir.Read("event.fd"), WithTime(EventBytes(6, 0), 7, 30));
        return r;
    }

    // A command run as user 65534.
    RunResult AsOther(const std::vector<std::string>& command) const {
        std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups"};
        argv.insert(argv.end(), command.begin(), command.end());
        RunOptions options;
        options.cwd = Cwd();
        return RunProgram(argv, options);
    }
};

// A link at the log's name, dangling or naming a file of root's: the log is
// not opened through it, so the file it names is neither made nor written.
TEST_F(Root, ALinkAtTheLogsNameIsNotFollowed) {
    dir.Write("passwd", "root's own\n");
    fs::create_symlink(Path("preload"), Path("dangling.log"));
    fs::create_symlink(Path("passwd"), Path("file.log"));
    for (const char* log : {"dangling.log", "file.log"}) {
        const auto r = RunWithLog(log);
        EXPECT_TRUE(EndsWork(r.err, Refused(Path(log), ELOOP,
                                            "it is a symbolic link; as root, a log is never "
                                            "opened through one")))
            << r.err;
        dir.Write("event.fd", EventBytes(6, 0));
    }
    EXPECT_FALSE(fs::exists(Path("preload")));
    EXPECT_EQ(dir.Read("passwd"), "root's own\n");
}

// The attack in full: the other user owns the log's folder and puts a
// dangling link there, aimed at a file that root would make; the folder
// refuses the log before anything is opened in it.
TEST_F(Root, ALinkInAFolderOfAnotherUserIsNotReached) {
    const std::string fido = Folder("fido", kOther, kOther, 0755);
    const auto ln = AsOther({"/bin/ln", "-s", Path("preload"), fido + "/run.log"});
    ASSERT_EQ(ln.exitCode, 0) << ln.err;
    const auto r = RunWithLog(fido + "/run.log");
    EXPECT_TRUE(EndsWork(r.err, Refused(fido + "/run.log", EACCES,
                                        "its folder " + fido + " is writable by user " +
                                            UserName(kOther) + "; run as that user")))
        << r.err;
    EXPECT_FALSE(fs::exists(Path("preload")));
}

// A FIFO at the log's name that the other user holds open, filled and never
// read: a run that wrote into it would wait for ever. In that user's folder
// the folder refuses it; in root's folder the FIFO's owner does.
TEST_F(Root, AFilledFifoOfAnotherUserDoesNotHoldTheRun) {
    const std::string fido = Folder("fido", kOther, kOther, 0755);
    for (const std::string& log : {fido + "/run.log", Path("run.log")}) {
        ASSERT_EQ(mkfifo(log.c_str(), 0666), 0);
        ASSERT_EQ(chown(log.c_str(), kOther, kOther), 0);
        const int holder = open(log.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        const std::string block(4096, 'x');
        while (write(holder, block.data(), block.size()) > 0) {
        }
        const auto r = RunWithLog(log);
        const std::string why =
            log == Path("run.log") ? "it belongs to user " + UserName(kOther) + "; run as that user"
                                   : "its folder " + fido + " is writable by user " +
                                         UserName(kOther) + "; run as that user";
        EXPECT_TRUE(EndsWork(r.err, Refused(log, EACCES, why))) << r.err;
        close(holder);
        dir.Write("event.fd", EventBytes(6, 0));
    }
}

// A log that the other user owns, in root's folder: that user could read
// and forge it, so it is not written.
TEST_F(Root, ALogOfAnotherUserIsNotWritten) {
    const std::string log = dir.Write("run.log", "fido's lines\n");
    ASSERT_EQ(chown(log.c_str(), kOther, kOther), 0);
    const auto r = RunWithLog("run.log");
    EXPECT_TRUE(EndsWork(
        r.err,
        Refused(log, EACCES, "it belongs to user " + UserName(kOther) + "; run as that user")))
        << r.err;
    EXPECT_EQ(dir.Read("run.log"), "fido's lines\n");
}

// A log that is a device, and one with a second name: neither is written.
TEST_F(Root, ALogOfTheWrongKindOrWithTwoNamesIsNotWritten) {
    const auto device = RunWithLog("/dev/null");
    EXPECT_TRUE(EndsWork(device.err, Refused("/dev/null", ENOTSUP,
                                             "it is neither a regular file nor a FIFO, which "
                                             "alone root writes as a log")))
        << device.err;

    dir.Write("event.fd", EventBytes(6, 0));
    const std::string log = dir.Write("run.log", "root's lines\n");
    fs::create_hard_link(log, Path("elsewhere"));
    const auto linked = RunWithLog("run.log");
    EXPECT_TRUE(EndsWork(linked.err,
                         Refused(log, EACCES, "it has 2 hard links; as root, a log must have one")))
        << linked.err;
    EXPECT_EQ(dir.Read("run.log"), "root's lines\n");
}

// Folders that another user or group may write, /tmp itself among them:
// the log is refused before it is opened or made.
TEST_F(Root, ALogInAFolderOthersMayWriteIsNotMade) {
    struct Row {
        std::string folder;
        std::string why;
    };
    const std::string fido = Folder("fido", kOther, kOther, 0755);
    const std::string staff = Folder("staff", 0, kOther, 0775);
    const std::string tmp = "/tmp";
    const Row rows[] = {
        {fido,
         "its folder " + fido + " is writable by user " + UserName(kOther) + "; run as that user"},
        {staff,
         "its folder " + staff + " is writable by group " + GroupName(kOther) + "; " + kOnlyRoot},
        {tmp, "its folder /tmp is writable by every user; " + kOnlyRoot},
    };
    for (const Row& row : rows) {
        const std::string log =
            row.folder + "/tornavel-root-test-" + std::to_string(getpid()) + ".log";
        const auto r = RunWithLog(log);
        EXPECT_TRUE(EndsWork(r.err, Refused(log, EACCES, row.why))) << r.err;
        EXPECT_FALSE(fs::exists(log)) << log;
        fs::remove(log);
        dir.Write("event.fd", EventBytes(6, 0));
    }
}

// What the rules let through: a log in a fresh folder of root's, and a run
// of the other user in a folder of that user's own.
TEST_F(Root, ALogInAFolderOfItsOwnUsersIsKept) {
    const std::string logs = Folder("logs", 0, 0, 0755);
    const auto r = RunWithLog(logs + "/run.log");
    EXPECT_TRUE(EndsWork(r.err)) << r.err;
    const std::string change = Changing("06:00", "07:30", Path("event.fd"));
    EXPECT_NE(FileContents(logs + "/run.log").find(change), std::string::npos);

    const std::string fido = Folder("fido", kOther, kOther, 0755);
    const std::string event = fido + "/event.fd";
    dir.Write("fido/event.fd", EventBytes(6, 0));
    ASSERT_EQ(chown(event.c_str(), kOther, kOther), 0);
    const auto mine = cli::TornavelAsUser({"-lrun.log", "7:30", "event.fd"}, fido);
    EXPECT_EQ(mine.exitCode, 0) << mine.err;
    EXPECT_TRUE(EndsWork(mine.err)) << mine.err;
    struct stat st;
    ASSERT_EQ(stat((fido + "/run.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther);
    EXPECT_NE(FileContents(fido + "/run.log").find(Changing("06:00", "07:30", event)),
              std::string::npos);
}

// Event files that are no regular files: a device (one made here with the
// numbers of the null device where the system lets it be made, and /dev/zero)
// and a FIFO that holds an event header. Each is refused at its open, before
// a byte is read: the FIFO's bytes are all still in it. The run goes on with
// the next file.
TEST_F(Root, AnEventFileThatIsNoRegularFileIsRefusedAtItsOpen) {
    std::vector<std::string> devices{"/dev/zero"};
    if (mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        devices.push_back(Path("null"));
    else
        devices.push_back("/dev/null");
    ASSERT_EQ(mkfifo(Path("fifo.fd").c_str(), 0600), 0);
    const int writer = open(Path("fifo.fd").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string header = EventBytes(6, 0).substr(0, 7);
    ASSERT_EQ(write(writer, header.data(), header.size()), 7);
    devices.push_back(Path("fifo.fd"));
    for (const std::string& file : devices) {
        const auto r = Tornavel({"7:30", file, "event.fd"}, Cwd(), TornavelExe(), 20);
        EXPECT_EQ(r.exitCode, 1) << file << ": " << r.err;
        EXPECT_EQ(r.out, Changing("06:00", "07:30", Path("event.fd")));
        EXPECT_TRUE(EndsWork(r.err, cli::OpenFailed(file, ENOTSUP, std::strerror(ENOTSUP))))
            << r.err;
        dir.Write("event.fd", EventBytes(6, 0));
    }
    char left[16];
    EXPECT_EQ(read(writer, left, sizeof left), 7) << "the FIFO was read";
    close(writer);
}

}  // namespace
