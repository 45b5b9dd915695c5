// The table of the system's own calls under the DOS services: every entry
// found, replaced and restored by its name, and the platform's own logic
// (the write loop, the undo of a refused seek) meeting a system call that a
// test makes misbehave.
#include "platform/primitives.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "platform/dos.h"
#include "support/dos_calls.h"
#include "support/os_guard.h"
#include "support/temp_dir.h"

namespace {

// The system's write and seek, under the names and with the types each
// system gives them: the write takes at most three bytes a call; the seek
// reports a move of 5 from the current position as landing one byte past
// the largest 32-bit position, and notes where it is sent next.
int writes = 0;
int64_t sentTo = -1;
#ifdef _WIN32
constexpr const char* kWrite = "_write";
constexpr const char* kSeek = "_lseeki64";
int ThreeBytes(int fd, const void* buf, unsigned n) {
    ++writes;
    return dos::os_default._write(fd, buf, n < 3 ? n : 3);
}
__int64 PastTheLimit(int fd, __int64 offset, int origin) {
    if (origin == SEEK_CUR && offset == 5) return int64_t{INT32_MAX} + 1;
    sentTo = offset;
    return dos::os_default._lseeki64(fd, offset, origin);
}
#else
constexpr const char* kWrite = "write";
constexpr const char* kSeek = "lseek";
ssize_t ThreeBytes(int fd, const void* buf, size_t n) {
    ++writes;
    return dos::os_default.write(fd, buf, n < 3 ? n : 3);
}
off_t PastTheLimit(int fd, off_t offset, int origin) {
    if (origin == SEEK_CUR && offset == 5) return off_t{INT32_MAX} + 1;
    sentTo = offset;
    return dos::os_default.lseek(fd, offset, origin);
}
#endif

TEST(OsCalls, EveryEntryHasOneNameAndIsFoundByIt) {
    std::set<std::string> names;
    for (const char* name = dos::next_os_call(nullptr); name != nullptr;
         name = dos::next_os_call(name)) {
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        EXPECT_NE(dos::os_call(name), nullptr) << name;
    }
    // One name for every member of the table.
    EXPECT_EQ(names.size(), sizeof(dos::OsCalls) / sizeof(dos::OsCall));
    EXPECT_EQ(names.count("malloc"), 1u);
    EXPECT_EQ(names.count(kWrite), 1u);
}

TEST(OsCalls, UnknownNamesAreRefused) {
    EXPECT_EQ(dos::os_call("no such call"), nullptr);
    EXPECT_EQ(dos::os_call(nullptr), nullptr);
    EXPECT_EQ(dos::next_os_call("no such call"), nullptr);
    OsGuard guard;
    EXPECT_EQ(dos::set_os_call("no such call", dos::os_call("malloc")), -1);
}

void* NoMemory(size_t) {
    return nullptr;
}

TEST(OsCalls, AnEntryIsReplacedAndRestoredByName) {
    OsGuard guard;
    ASSERT_EQ(dos::set_os_call("malloc", reinterpret_cast<dos::OsCall>(NoMemory)), 0);
    EXPECT_EQ(dos::os.malloc, NoMemory);
    EXPECT_EQ(dos::os_call("malloc"), reinterpret_cast<dos::OsCall>(NoMemory));
    // The DOS service above it fails as the system's call did.
    EXPECT_EQ(dos::services.malloc(16), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(dos::doserrno, dos::kDosErrNoMemory);
    // Null puts the system's own entry back.
    ASSERT_EQ(dos::set_os_call("malloc", nullptr), 0);
    EXPECT_EQ(dos::os.malloc, dos::os_default.malloc);
    void* p = dos::services.malloc(16);
    EXPECT_NE(p, nullptr);
    dos::release(p);
}

// The platform's write loop goes on until all is written.
TEST(OsCalls, TheWriteLoopGoesOnAfterAShortSystemWrite) {
    TempDir dir;
    const std::string path = dir.Write("data.bin", "");
    int h = Open(path, dos::kOpenRdWr);
    ASSERT_GE(h, 0);
    {
        OsGuard guard;
        ASSERT_EQ(dos::set_os_call(kWrite, reinterpret_cast<dos::OsCall>(ThreeBytes)), 0);
        writes = 0;
        EXPECT_EQ(dos::write(h, "0123456789", 10), 10);
        EXPECT_EQ(writes, 4);
    }
    dos::close(h);
    EXPECT_EQ(dir.Read("data.bin"), "0123456789");
}

// A move that the system reports beyond the largest 32-bit position is
// undone, back to where the handle stood, and fails with EOVERFLOW.
TEST(OsCalls, ARefusedSeekIsUndone) {
    TempDir dir;
    const std::string path = dir.Write("data.bin", "0123456789");
    int h = Open(path, dos::kOpenRdWr);
    ASSERT_GE(h, 0);
    {
        OsGuard guard;
        ASSERT_EQ(dos::set_os_call(kSeek, reinterpret_cast<dos::OsCall>(PastTheLimit)), 0);
        sentTo = -1;
        EXPECT_EQ(dos::lseek(h, 5, 1), -1);
        EXPECT_EQ(errno, EOVERFLOW);
        EXPECT_EQ(sentTo, int64_t{INT32_MAX} + 1 - 5);
    }
    dos::close(h);
}

}  // namespace
