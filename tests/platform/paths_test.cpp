// Full-path resolution, the current directory and the separator rules.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/compat.h"
#include "support/temp_dir.h"

namespace {

// Works in a fresh directory as the current one and returns to the old one.
class Paths : public ::testing::Test {
  protected:
    void SetUp() override {
        char buf[PATH_MAX];
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        oldCwd = buf;
        cwd = dir.path().string();
        ASSERT_EQ(dos::chdir(cwd.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(dos::chdir(oldCwd.c_str()), 0); }

    // The resolved text, or "<fail errno>" when resolution fails.
    static std::string Resolve(const std::string& text, size_t size = PATH_MAX) {
        std::vector<char> buf(size + 1, '#');
        errno = 0;
        char* r = dos::fullpath(buf.data(), text.c_str(), size);
        if (buf[size] != '#') return "<overrun>";
        if (r == nullptr) return "<fail " + std::to_string(errno) + ">";
        EXPECT_EQ(r, buf.data());
        return r;
    }

    TempDir dir;
    std::string cwd;
    std::string oldCwd;
};

TEST_F(Paths, LexicalResolution) {
#ifdef _WIN32
    GTEST_SKIP() << "lexical resolution with '/' as the only separator is the POSIX half's; "
                    "win32_test covers drive paths";
#else
    std::string parent = cwd.substr(0, cwd.rfind('/'));
    struct Row {
        std::string text;
        std::string full;
    };
    const Row rows[] = {
        {"a", cwd + "/a"},
        {"a/b.c", cwd + "/a/b.c"},
        {".", cwd},
        {"./", cwd + "/"},
        {"..", parent},
        {"../x", parent + "/x"},
        {"a/./b", cwd + "/a/b"},
        {"a//b", cwd + "/a/b"},
        {"a/b/", cwd + "/a/b/"},
        {"a/b//", cwd + "/a/b/"},
        {"a/../b", cwd + "/b"},
        {"a/..", cwd},
        {"a\\b", cwd + "/a\\b"},
        {"/", "/"},
        {"//", "/"},
        {"/x/../y", "/y"},
        {"//x///y", "/x/y"},
        {"/x/.", "/x"},
        {"/..", "<fail 2>"},
        {"/a/../..", "<fail 2>"},
        {"", "<fail 2>"},
    };
    for (const Row& row : rows) EXPECT_EQ(Resolve(row.text), row.full) << '"' << row.text << '"';
#endif
}

TEST_F(Paths, DotDotAboveTheRootFailsFromARelativeText) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows resolves '..' above the root to the root";
#else
    int depth = 0;
    for (char c : cwd) depth += c == '/';
    std::string up;
    for (int i = 0; i < depth; ++i) up += "../";
    EXPECT_EQ(Resolve(up), "/");
    EXPECT_EQ(Resolve(up + ".."), "<fail 2>");
#endif
}

TEST_F(Paths, SymlinksAreNotFollowed) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links are POSIX-only";
#else
    ASSERT_EQ(::mkdir((cwd + "/real").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((cwd + "/real/deep").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("real/deep", (cwd + "/link").c_str()), 0);
    EXPECT_EQ(Resolve("link/.."), cwd);
    EXPECT_EQ(Resolve("link/x"), cwd + "/link/x");
#endif
}

TEST_F(Paths, ResultMustFitTheBuffer) {
#ifdef _WIN32
    GTEST_SKIP() << "the sizes are those of POSIX paths; win32_test checks a drive path";
#else
    EXPECT_EQ(Resolve("/abc", 5), "/abc");  // four characters and the NUL
    EXPECT_EQ(Resolve("/abc", 4), "<fail 34>");
    EXPECT_EQ(Resolve("/abc/", 6), "/abc/");
    EXPECT_EQ(Resolve("/abc/", 5), "<fail 34>");
    EXPECT_EQ(Resolve("/", 2), "/");
    EXPECT_EQ(Resolve("/", 1), "<fail 34>");
    EXPECT_EQ(Resolve("/", 0), "<fail 34>");
    EXPECT_EQ(Resolve("x", cwd.size() + 3), cwd + "/x");
    EXPECT_EQ(Resolve("x", cwd.size() + 2), "<fail 34>");
    EXPECT_EQ(Resolve("x", cwd.size()), "<fail 34>");
    EXPECT_EQ(dos::doserrno, 87);
#endif
}

TEST_F(Paths, LongPathsResolveAndOpen) {
#ifdef _WIN32
    GTEST_SKIP() << "paths beyond 260 characters are POSIX-only (the Win32 limit is 260)";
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
        std::string full = Resolve(file);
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

TEST_F(Paths, GetcwdGivesTheCurrentDirectory) {
    char buf[PATH_MAX];
    EXPECT_EQ(dos::getcwd(buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), cwd);
    char small[4];
    EXPECT_EQ(dos::getcwd(small, sizeof small), nullptr);
    EXPECT_EQ(errno, ERANGE);
}

TEST(PathRules, SeparatorsAndLimits) {
#ifdef _WIN32
    GTEST_SKIP() << "the POSIX separator rules; win32_test checks the Windows ones";
#else
    EXPECT_TRUE(dos::is_sep('/'));
    EXPECT_FALSE(dos::is_sep('\\'));
    EXPECT_FALSE(dos::is_sep(':'));
    EXPECT_FALSE(dos::is_sep('\0'));
    EXPECT_EQ(dos::sep(), '/');
    for (char c : {':', '/', '\\', 'C', '\0'}) EXPECT_FALSE(dos::is_drive_sep(c));
    EXPECT_EQ(dos::max_path(), static_cast<size_t>(PATH_MAX));
    EXPECT_GT(dos::max_path(), 260u);
#endif
}

}  // namespace
