#include "support/temp_dir.h"

#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#endif

#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

// A death test on Windows starts the test program again and runs the test
// from its beginning in the child (as does a test's own child-process step),
// so the child makes its own TempDir objects before the statement that is to
// die. They must be the parent's directories
// (the parent reads what the child left there, and expected messages name
// them), so on Windows a directory's name is made of a seed that the child
// inherits through the environment, the test's name and the number of the
// TempDir within the test.
constexpr char kSeedVariable[] = "TORNAVEL_TEMPDIR_SEED";

std::string Seed(std::mt19937_64& gen) {
    const char* inherited = std::getenv(kSeedVariable);
    if (inherited != nullptr && *inherited != '\0') return inherited;
    std::string seed = std::to_string(gen());
    _putenv_s(kSeedVariable, seed.c_str());
    return seed;
}

// The name of the next TempDir of the running test.
std::string NextName(std::mt19937_64& gen) {
    static std::string lastTest;
    static int count = 0;
    std::string test = "none";
    if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        test = std::string(info->test_suite_name()) + "." + info->name();
    }
    if (test != lastTest) {
        lastTest = test;
        count = 0;
    }
    std::string name = "tornavel-test-" + Seed(gen) + "-" + std::to_string(count++) + "-" + test;
    for (char& c : name) {
        if (std::strchr("\\/:*?\"<>|", c) != nullptr) c = '_';
    }
    return name;
}

// A death test's child, or the child of a test's own child-process step
// (support/self_child.h): its directories exist already.
bool InTestChild() {
    return !::testing::GTEST_FLAG(internal_run_death_test).empty() ||
           std::getenv("TORNAVEL_TEST_CHILD") != nullptr;
}

}  // namespace

TempDir::TempDir() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    fs::path candidate = fs::temp_directory_path() / NextName(gen);
    std::error_code ec;
    if (fs::create_directory(candidate, ec) || (InTestChild() && fs::is_directory(candidate, ec))) {
        dir_ = fs::canonical(candidate);
        return;
    }
    for (;;) {
        fs::path other = candidate;
        other += "-" + std::to_string(gen());
        if (fs::create_directory(other, ec)) {
            dir_ = fs::canonical(other);
            return;
        }
    }
}
#else
TempDir::TempDir() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    for (;;) {
        fs::path candidate = fs::temp_directory_path() / ("tornavel-test-" + std::to_string(gen()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            dir_ = fs::canonical(candidate);
            return;
        }
    }
}
#endif

TempDir::~TempDir() {
    std::error_code ec;
    // Restore write permission that a test may have taken away, then remove.
    for (auto it = fs::recursive_directory_iterator(dir_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    std::string p = File(name);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string FileContents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string TempDir::Read(const std::string& name) const {
    return FileContents(File(name));
}

std::string TempDir::ReadText(const std::string& name) const {
    std::ifstream f(File(name));
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
