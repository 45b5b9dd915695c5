#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file/moFile.h"
#include "path/moPath.h"
#include "platform/dos.h"
#include "support/temp_dir.h"

namespace {

struct DosNameRow {
    std::string name;      // relative to the test directory
    std::string expected;  // the new name, relative to the test directory
    int16_t result;
};

// Names for messages: the row's name with control characters shown.
void PrintTo(const DosNameRow& row, std::ostream* os) {
    *os << '"';
    for (char c : row.name) {
        if (static_cast<unsigned char>(c) < 32)
            *os << "\\x" << std::hex << (c & 0xFF) << std::dec;
        else
            *os << c;
    }
    *os << '"';
}

// A row's name with the separators of this platform.
std::string Native(std::string name) {
    for (char& c : name)
        if (c == '/') c = dos::sep();
    return name;
}

class DosName : public ::testing::TestWithParam<DosNameRow> {
  protected:
    TempDir dir;
};

TEST_P(DosName, GivesTheEightDotThreeName) {
    const DosNameRow& row = GetParam();
    std::filesystem::create_directories(dir.path() / "x.y");
    std::string before = dir.File(Native(row.name));
    moPath p(before.c_str(), kMoPathAsNamed);
    EXPECT_EQ(p.MakeDosName(), row.result);
    std::string expected = dir.File(Native(row.expected));
#ifdef _WIN32
    // The system's resolution drops the dots that end a name.
    while (!expected.empty() && expected.back() == '.') expected.pop_back();
#endif
    EXPECT_STREQ(p.full, expected.c_str());
    // The new name is resolved afresh and its components follow it.
    std::string expectedDir = dir.File(Native(row.expected.substr(0, row.expected.rfind('/') + 1)));
    EXPECT_STREQ(p.GetDir(), expectedDir.c_str());
    if (row.result == 0) {
        EXPECT_STREQ(p.given, before.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DosName,
    ::testing::Values(
        DosNameRow{"README.TXT", "README.TXT", 0},
        DosNameRow{"LONGFILENAME.TXT", "LONGFILE.TXT", 1},  // no room for ~1
        DosNameRow{"MY FILE.TXT", "MYFILE~1.TXT", 1},
        DosNameRow{"ABCDEFG+.TXT", "ABCDEFG~.TXT", 1},  // room for the ~ only
        DosNameRow{"ONE.TWO.TXT", "ONETWO~1.TXT", 1},
        DosNameRow{"README.TEXT", "README.TEX", 1},  // no ~1 for the extension
        DosNameRow{"README.T+EXT", "README.TEX", 1}, DosNameRow{"A.T+X", "A.TX", 1},
        DosNameRow{"[]+=;,.TXT", "_~1.TXT", 1}, DosNameRow{"NAME.", "NAME.", 0},
        DosNameRow{"ABCDEFGH.TXT", "ABCDEFGH.TXT", 0}, DosNameRow{"ABCDEFGHI", "ABCDEFGH", 1},
        DosNameRow{"readme.txt", "readme.txt", 0},  // case stays
        DosNameRow{"A*B?.TXT", "A*B?.TXT", 0},      // wild cards are allowed
        DosNameRow{"A\x01"
                   "B\x1f.TXT",
                   "AB~1.TXT", 1},
        DosNameRow{"A|B=C.<>", "ABC~1.", 1},
        DosNameRow{"\x82T\xE9.\xFF", "\x82T\xE9.\xFF", 0},  // 8-bit characters are allowed
        // No extension in a directory whose name has a dot.
        DosNameRow{"x.y/README", "x.y/README", 0}, DosNameRow{"x.y/MY FILE", "x.y/MYFILE~1", 1},
        // A directory object: the name _~1 inside it.
        DosNameRow{"x.y/", "x.y/_~1", 1}));

TEST(DosNameObject, DirectoryFlagAndFileObject) {
    TempDir dir;
    moPath d(dir.File("sub").c_str(), kMoPathIsDir);
    ASSERT_NE(d.isDir, 0);
    EXPECT_EQ(d.MakeDosName(), 1);
    EXPECT_EQ(std::string(d.full), dir.File(Native("sub/_~1")));
    EXPECT_EQ(d.isDir, 0);
    EXPECT_STREQ(d.GetName(), "_~1");

    // A moFile is a moPath: only its name changes, no file on disk.
    std::string path = dir.Write("LONG NAME.DATA", "x");
    moFile f(path.c_str(), 512);
    EXPECT_EQ(f.MakeDosName(), 1);
    EXPECT_EQ(std::string(f.full), dir.File("LONGNAME.DAT"));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir.File("LONGNAME.DAT")));
    EXPECT_EQ(f.MakeDosName(), 0);
}

}  // namespace
