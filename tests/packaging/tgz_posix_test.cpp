// The tarball that `cpack -G TGZ` makes from this build tree: the tree of a
// plain install (the program, its manual page, README.md, LICENSE,
// CHANGELOG.md, the scheduling examples and the sample event file), without
// the documents in Debian's formats that only the Debian package carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packaging/packaging_util.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using packaging::BuildDir;
using packaging::CacheValue;
using packaging::FilesBelow;
using packaging::FindOnPath;
using packaging::ReadBytes;

// An install directory of the build: GNUInstallDirs caches an empty value
// for those it derives from others.
std::string InstallDir(const fs::path& build, const std::string& name, const char* fallback) {
    const std::string value = CacheValue(build, name);
    return value.empty() ? fallback : value;
}

TEST(TgzPackage, HoldsThePlainInstallsTree) {
    const fs::path build = BuildDir();
    if (build.empty()) GTEST_SKIP() << "no CMakeCache.txt above " << TornavelExe();
    const std::string cpack = CacheValue(build, "CMAKE_CPACK_COMMAND");
    const std::string tar = FindOnPath("tar");
    if (cpack.empty() || tar.empty()) GTEST_SKIP() << "cpack or tar is missing";
    TempDir dir;
    const fs::path out = dir.path() / "package";
    RunResult made = RunProgram({cpack, "-G", "TGZ", "--config",
                                 (build / "CPackConfig.cmake").string(), "-B", out.string()});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    const std::string version = CacheValue(build, "CMAKE_PROJECT_VERSION");
    const fs::path tarball = out / ("tornavel-" + version + "-Linux.tar.gz");
    ASSERT_TRUE(fs::exists(tarball)) << made.out;
    const fs::path unpacked = dir.path() / "unpacked";
    fs::create_directories(unpacked);
    RunResult untar = RunProgram({tar, "-xzf", tarball.string(), "-C", unpacked.string()});
    ASSERT_EQ(untar.exitCode, 0) << untar.err;

    const fs::path top = unpacked / ("tornavel-" + version + "-Linux");
    const std::string docdir = InstallDir(build, "CMAKE_INSTALL_DOCDIR", "share/doc/tornavel");
    const std::string mandir = InstallDir(build, "CMAKE_INSTALL_MANDIR", "share/man");
    std::vector<std::string> expected = {
        InstallDir(build, "CMAKE_INSTALL_BINDIR", "bin") + "/tornavel",
        docdir + "/CHANGELOG.md",
        docdir + "/LICENSE",
        docdir + "/README.md",
        docdir + "/examples/event.fd",
        docdir + "/examples/tornavel.logrotate",
        docdir + "/examples/tornavel.service",
        docdir + "/examples/tornavel.timer",
        mandir + "/man1/tornavel.1" + (FindOnPath("gzip").empty() ? "" : ".gz"),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBelow(top), expected);
    for (const char* text : {"LICENSE", "CHANGELOG.md", "README.md"})
        EXPECT_EQ(ReadBytes(top / docdir / text), ReadBytes(fs::path(TORNAVEL_SOURCE_DIR) / text))
            << text;
    EXPECT_EQ(ReadBytes(top / docdir / "examples/event.fd"),
              ReadBytes(fs::path(TORNAVEL_SOURCE_DIR) / "samples/event.fd"));
    // The service of the plain install runs the program under the prefix
    // the build was configured with.
    const std::string service = ReadBytes(top / docdir / "examples/tornavel.service");
    const std::string program = CacheValue(build, "CMAKE_INSTALL_PREFIX") + "/" +
                                InstallDir(build, "CMAKE_INSTALL_BINDIR", "bin") + "/tornavel";
    EXPECT_NE(service.find("\nExecStart=" + program + " "), std::string::npos) << service;
}

// CPack's source package would pack whatever lies in the work tree; it
// refuses and names the dist target instead.
TEST(SourcePackage, RefusesAndNamesTheDistTarget) {
    const fs::path build = BuildDir();
    if (build.empty()) GTEST_SKIP() << "no CMakeCache.txt above " << TornavelExe();
    const std::string cpack = CacheValue(build, "CMAKE_CPACK_COMMAND");
    if (cpack.empty()) GTEST_SKIP() << "cpack is missing";
    TempDir dir;
    RunResult made = RunProgram({cpack, "--config", (build / "CPackSourceConfig.cmake").string(),
                                 "-B", dir.File("package")});
    EXPECT_NE(made.exitCode, 0) << made.out << made.err;
    EXPECT_NE(packaging::Said(made).find("--target dist"), std::string::npos)
        << made.out << made.err;
    EXPECT_TRUE(packaging::FilesBelow(dir.path()).empty());
}

}  // namespace
