// The superuser's rules of the POSIX half, at the open: a log (kOpenLog)
// only in a folder of root's own that no other user or group can write,
// never through a symbolic link at its name, and only a regular file or a
// FIFO of root's with one link; any other file opened for writing only a
// regular file. User 65534 plays the other user. Built for POSIX only; the
// tests need the superuser and skip without it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "support/dos_calls.h"
#include "support/os_guard.h"
#include "support/temp_dir.h"
#include "support/user_names.h"

namespace {

namespace fs = std::filesystem;

using dos::LogRule;

constexpr unsigned kLogFlags = dos::kOpenWrOnly | dos::kOpenAppend | dos::kOpenCreate;
constexpr uid_t kOther = 65534;

// A log in /tmp itself, under a name that no other run uses.
std::string TmpLog() {
    return "/tmp/tornavel-superuser-test-" + std::to_string(getpid()) + ".log";
}

dos::LogRefusal TakeRefusal() {
    dos::LogRefusal why;
    dos::take_log_refusal(&why);
    return why;
}

class Superuser : public ::testing::Test {
  public:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the superuser's rules; this test runs as a user";
        TakeRefusal();  // none left from an earlier test
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    }
    // The superuser's open of `path` as a log.
    int OpenLog(const std::string& path) const {
        return dos::sopen(path.c_str(), kLogFlags | dos::kOpenLog, dos::kShareDenyWr, dos::kPermRW);
    }
    // A folder in the test's folder, made by `mode` and owned as given.
    std::string Folder(const std::string& name, mode_t mode, uid_t uid = 0, gid_t gid = 0) const {
        const std::string path = dir.File(name);
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
    TempDir dir;
};

// One case of the log rules: what stands at the log's name or around it,
// and the rule that refuses it.
struct LogCase {
    const char* name;
    // Makes the case in `dir`; returns the log's path.
    std::function<std::string(const Superuser&, const TempDir&)> make;
    LogRule rule;
    int err;
    std::string who;  // empty: none named
    unsigned long links;
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class SuperuserLog : public Superuser, public ::testing::WithParamInterface<LogCase> {};

// Every refusal fails the open with its errno, leaves the file neither made
// nor changed (nor the file a link names), and leaves its rule once for
// take_log_refusal.
TEST_P(SuperuserLog, IsRefusedByItsRule) {
    const LogCase& c = GetParam();
    const std::string log = c.make(*this, dir);
    const bool existed = fs::exists(fs::symlink_status(log));
    const bool regular = fs::is_regular_file(fs::symlink_status(log));
    const std::string before = regular ? FileContents(log) : "";
    const int h = OpenLog(log);
    EXPECT_TRUE(FailedWith(h, c.err, dos::dos_error_for(c.err)));
    if (h >= 0) dos::close(h);
    const dos::LogRefusal why = TakeRefusal();
    EXPECT_EQ(why.rule, c.rule);
    if (!c.who.empty()) {
        EXPECT_EQ(std::string(why.who), c.who);
    }
    if (c.links != 0) {
        EXPECT_EQ(why.links, c.links);
    }
    EXPECT_EQ(TakeRefusal().rule, LogRule::kNone) << "a refusal is taken once";
    EXPECT_EQ(fs::exists(fs::symlink_status(log)), existed) << "nothing made at its name";
    if (!existed) std::remove(log.c_str());  // should the rule have let it be made
    if (regular) {
        EXPECT_EQ(FileContents(log), before);
    }
    EXPECT_FALSE(fs::exists(dir.File("made.txt"))) << "a link's target was made";
    if (fs::exists(dir.File("target.txt"))) {
        EXPECT_EQ(dir.Read("target.txt"), "root's own\n");
    }
}

std::string InFolder(const Superuser& t, const char* name, mode_t mode, uid_t uid, gid_t gid) {
    return t.Folder(name, mode, uid, gid) + "/run.log";
}

// A FIFO at the log's name with a reader that keeps it open, so that the
// open itself succeeds and only the rule can refuse it. The reader stays
// open for the rest of the test program.
std::string FifoWithReader(const TempDir& dir, uid_t owner) {
    const std::string path = dir.File("run.log");
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    EXPECT_GE(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), 0);
    return path;
}

const LogCase kRefused[] = {
    {"AFolderOfAnotherUser",
     [](const Superuser& t, const TempDir&) { return InFolder(t, "fido", 0755, kOther, kOther); },
     LogRule::kFolderUser, EACCES, UserName(kOther), 0},
    {"AFolderOfAnotherUserThatOnlyRootMayWrite",
     [](const Superuser& t, const TempDir&) { return InFolder(t, "fido", 0555, kOther, 0); },
     LogRule::kFolderUser, EACCES, UserName(kOther), 0},
    {"AFolderOfAnotherGroup",
     [](const Superuser& t, const TempDir&) { return InFolder(t, "staff", 0775, 0, kOther); },
     LogRule::kFolderGroup, EACCES, GroupName(kOther), 0},
    {"AFolderEveryoneMayWrite",
     [](const Superuser& t, const TempDir&) { return InFolder(t, "open", 0777, 0, 0); },
     LogRule::kFolderOthers, EACCES, "", 0},
    {"AStickyFolderLikeTmp",
     [](const Superuser& t, const TempDir&) { return InFolder(t, "tmp", 01777, 0, 0); },
     LogRule::kFolderOthers, EACCES, "", 0},
    {"TmpItself", [](const Superuser&, const TempDir&) { return TmpLog(); }, LogRule::kFolderOthers,
     EACCES, "", 0},
    {"ADanglingLink",
     [](const Superuser&, const TempDir& dir) {
         fs::create_symlink(dir.File("made.txt"), dir.File("run.log"));
         return dir.File("run.log");
     },
     LogRule::kLink, ELOOP, "", 0},
    {"ALinkToAFile",
     [](const Superuser&, const TempDir& dir) {
         dir.Write("target.txt", "root's own\n");
         fs::create_symlink("target.txt", dir.File("run.log"));
         return dir.File("run.log");
     },
     LogRule::kLink, ELOOP, "", 0},
    {"ALogOfAnotherUser",
     [](const Superuser&, const TempDir& dir) {
         const std::string path = dir.Write("run.log", "fido's\n");
         EXPECT_EQ(chown(path.c_str(), kOther, kOther), 0);
         return path;
     },
     LogRule::kOwner, EACCES, UserName(kOther), 0},
    {"AFifoOfAnotherUser",
     [](const Superuser&, const TempDir& dir) { return FifoWithReader(dir, kOther); },
     LogRule::kOwner, EACCES, UserName(kOther), 0},
    {"ALogWithTwoLinks",
     [](const Superuser&, const TempDir& dir) {
         const std::string path = dir.Write("run.log", "two names\n");
         fs::create_hard_link(path, dir.File("other.txt"));
         return path;
     },
     LogRule::kLinks, EACCES, "", 2},
    {"ADevice", [](const Superuser&, const TempDir&) { return std::string("/dev/null"); },
     LogRule::kKind, ENOTSUP, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, SuperuserLog, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<LogCase>& info) {
                             return std::string(info.param.name);
                         });

// What the rules let through: a new log and an existing one in a folder of
// root's own (its group root may write it too), and a FIFO of root's with a
// reader.
TEST_F(Superuser, ALogInAFolderOfItsOwnIsOpened) {
    const std::string folder = Folder("logs", 0775);
    const std::string fresh = folder + "/new.log";
    const std::string old = dir.Write("logs/old.log", "earlier\n");
    for (const std::string& log : {fresh, old}) {
        const int h = OpenLog(log);
        ASSERT_GE(h, 0) << log << ": " << std::strerror(errno);
        EXPECT_EQ(dos::write(h, "line\n", 5), 5);
        EXPECT_EQ(dos::close(h), 0);
        EXPECT_EQ(TakeRefusal().rule, LogRule::kNone);
    }
    EXPECT_EQ(FileContents(fresh), "line\n");
    EXPECT_EQ(FileContents(old), "earlier\nline\n");
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const int h = OpenLog(FifoWithReader(dir, 0));
    EXPECT_GE(h, 0) << std::strerror(errno);
    dos::close(h);
}

// A log named without a folder is looked up in the current directory.
TEST_F(Superuser, ALogWithoutAFolderIsInTheCurrentDirectory) {
    const fs::path was = fs::current_path();
    fs::current_path(dir.path());
    const int h = OpenLog("run.log");
    fs::current_path(was);
    ASSERT_GE(h, 0) << std::strerror(errno);
    dos::close(h);
    EXPECT_TRUE(fs::is_regular_file(dir.File("run.log")));

    const std::string fido = Folder("fido", 0755, kOther, kOther);
    fs::current_path(fido);
    EXPECT_TRUE(FailedWith(OpenLog("run.log"), EACCES, 5));
    fs::current_path(was);
    EXPECT_EQ(TakeRefusal().rule, LogRule::kFolderUser);
    EXPECT_FALSE(fs::exists(fido + "/run.log"));
}

// A user or group without a name is named by its number.
TEST_F(Superuser, AnOwnerWithoutANameIsNamedByItsNumber) {
    OsGuard guard;
    dos::os.getpwuid_r = [](uid_t, struct passwd*, char*, size_t, struct passwd** found) {
        *found = nullptr;
        return 0;
    };
    const std::string folder = Folder("fido", 0755, 54321, 54321);
    EXPECT_TRUE(FailedWith(OpenLog(folder + "/run.log"), EACCES, 5));
    const dos::LogRefusal why = TakeRefusal();
    EXPECT_EQ(why.rule, LogRule::kFolderUser);
    EXPECT_STREQ(why.who, "54321");
}

// A folder whose status cannot be read refuses the log, without a rule.
TEST_F(Superuser, AFolderWhoseStatusCannotBeReadRefusesTheLog) {
    OsGuard guard;
    dos::os.fstat = [](int, struct stat*) {
        errno = EIO;
        return -1;
    };
    EXPECT_TRUE(FailedWith(OpenLog(dir.File("run.log")), EIO, 31));
    EXPECT_EQ(TakeRefusal().rule, LogRule::kNone);
    EXPECT_FALSE(fs::exists(dir.File("run.log")));
}

// Any other file that the superuser opens for writing must be a regular
// file: a device or a FIFO is refused at the open, before a byte is read,
// and no log rule is noted. Reading it stays allowed.
TEST_F(Superuser, AnEventFileThatIsNoRegularFileIsRefused) {
    const std::string fifo = dir.File("event.fd");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "\x40\x80\x2A\x06\x00\x00\x01", 7), 7);
    for (const std::string& path : {std::string("/dev/zero"), fifo}) {
        EXPECT_TRUE(FailedWith(Open(path, dos::kOpenRdWr, dos::kShareDenyWr), ENOTSUP,
                               dos::dos_error_for(ENOTSUP)))
            << path;
        EXPECT_EQ(TakeRefusal().rule, LogRule::kNone);
    }
    char header[8];
    EXPECT_EQ(read(writer, header, sizeof header), 7) << "the FIFO's bytes are all there";
    close(writer);
    const int reader = Open("/dev/zero", 0);
    EXPECT_GE(reader, 0);
    dos::close(reader);
}

}  // namespace
