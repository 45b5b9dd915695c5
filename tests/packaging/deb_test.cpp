// The Debian package that `cpack -G DEB` makes from this build tree: the
// files it holds, the documents Debian asks for in the form it asks for
// them, its control fields, and a program built and stripped as a
// distribution builds its own. Each test makes the package afresh in a
// directory of its own (cpack takes about a second).
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "packaging/packaging_util.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using packaging::BuildDir;
using packaging::CacheValue;
using packaging::FindOnPath;
using packaging::ReadBytes;
using packaging::ReadLines;
using packaging::SplitLines;

const fs::path kSourceDir(TORNAVEL_SOURCE_DIR);

// The fields of a control file ("Name: value", continuation lines joined
// with their line ends).
std::map<std::string, std::string> ControlFields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::string last;
    for (const auto& line : SplitLines(text)) {
        if (!line.empty() && line[0] == ' ' && !last.empty()) {
            fields[last] += "\n" + line;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        last = line.substr(0, colon);
        fields[last] = line.substr(colon + 1 + (line.size() > colon + 1 ? 1 : 0));
    }
    return fields;
}

class DebPackage : public ::testing::Test {
  protected:
    void SetUp() override {
        build = BuildDir();
        if (build.empty()) GTEST_SKIP() << "no CMakeCache.txt above " << TornavelExe();
        const std::string cpack = CacheValue(build, "CMAKE_CPACK_COMMAND");
        dpkgDeb = FindOnPath("dpkg-deb");
        if (cpack.empty() || dpkgDeb.empty())
            GTEST_SKIP() << "cpack or dpkg-deb is missing: no Debian package is made here";
        gzip = FindOnPath("gzip");
        readelf = FindOnPath("readelf");

        const fs::path out = dir.path() / "package";
        RunResult made = RunProgram({cpack, "-G", "DEB", "--config",
                                     (build / "CPackConfig.cmake").string(), "-B", out.string()});
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().extension() == ".deb") deb = entry.path().string();
        ASSERT_FALSE(deb.empty()) << "cpack made no .deb in " << out;

        root = dir.path() / "root";
        RunResult unpacked = RunProgram({dpkgDeb, "-x", deb, root.string()});
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
        RunResult control = RunProgram({dpkgDeb, "-f", deb});
        ASSERT_EQ(control.exitCode, 0) << control.err;
        fields = ControlFields(control.out);
    }

    // The uncompressed text of a file of the package compressed as Debian
    // keeps manual pages and changelogs (gzip -9n).
    std::string Gunzip(const std::string& name) {
        const fs::path file = root / name;
        const std::string bytes = ReadBytes(file);
        EXPECT_GE(bytes.size(), 18u) << name;
        if (bytes.size() < 18) return {};
        EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << name << ": not gzip";
        // -n: no name (flag byte 0) and no time stamp; -9: "best" in XFL.
        EXPECT_EQ(bytes[3], 0) << name << ": the header holds a name or comment";
        EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << name << ": the header holds a time";
        EXPECT_EQ(bytes[8], 2) << name << ": not compressed with -9";
        if (gzip.empty()) return {};
        RunResult r = RunProgram({gzip, "-dc", file.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    TempDir dir;
    fs::path build;
    fs::path root;
    std::string dpkgDeb;
    std::string gzip;
    std::string readelf;
    std::string deb;
    std::map<std::string, std::string> fields;
};

// The documents in Debian's formats take the place of LICENSE and
// CHANGELOG.md, the service runs the program where the package puts it, and
// the sample event file is there to try a dry run on a copy of.
TEST_F(DebPackage, HoldsTheProgramItsManualAndItsDocuments) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    const std::vector<std::string> expected = {
        "usr/bin/tornavel",
        "usr/share/doc/tornavel/README.md",
        "usr/share/doc/tornavel/changelog.gz",
        "usr/share/doc/tornavel/copyright",
        "usr/share/doc/tornavel/examples/event.fd",
        "usr/share/doc/tornavel/examples/tornavel.logrotate",
        "usr/share/doc/tornavel/examples/tornavel.service",
        "usr/share/doc/tornavel/examples/tornavel.timer",
        "usr/share/man/man1/tornavel.1.gz",
    };
    EXPECT_EQ(files, expected);
    for (const char* example : {"tornavel.timer", "tornavel.logrotate"})
        EXPECT_EQ(ReadBytes(root / "usr/share/doc/tornavel/examples" / example),
                  ReadBytes(kSourceDir / "docs/examples" / example))
            << example;
    EXPECT_EQ(ReadBytes(root / "usr/share/doc/tornavel/examples/event.fd"),
              ReadBytes(kSourceDir / "samples/event.fd"));
    EXPECT_EQ(ReadBytes(root / "usr/share/doc/tornavel/README.md"),
              ReadBytes(kSourceDir / "README.md"));
    const std::vector<std::string> service =
        ReadLines((root / "usr/share/doc/tornavel/examples/tornavel.service").string());
    EXPECT_NE(std::find_if(service.begin(), service.end(),
                           [](const std::string& line) {
                               return line.rfind("ExecStart=/usr/bin/tornavel ", 0) == 0;
                           }),
              service.end());
}

// The units as the package gives them pass systemd's own check, with the
// program where they expect it.
TEST_F(DebPackage, TheSystemdUnitsVerifyWithTheProgramInPlace) {
    if (FindOnPath("systemd-analyze").empty())
        GTEST_SKIP() << "systemd-analyze is missing (package systemd): the units were not verified";
    RunResult verified = packaging::VerifyUnits(root, root / "usr/share/doc/tornavel/examples");
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");
}

TEST_F(DebPackage, TheManualPageIsCompressedWithGzip9n) {
    const std::string page = Gunzip("usr/share/man/man1/tornavel.1.gz");
    if (gzip.empty()) GTEST_SKIP() << "gzip is missing: the page's text was not compared";
    EXPECT_EQ(page, ReadBytes(kSourceDir / "docs/tornavel.1"));
}

// A native package's changelog.gz is a Debian changelog: one entry per
// release, the newest the package's version, lines of at most 80 columns.
TEST_F(DebPackage, TheChangelogIsADebianChangelogOfThisVersion) {
    const std::string text = Gunzip("usr/share/doc/tornavel/changelog.gz");
    if (gzip.empty()) GTEST_SKIP() << "gzip is missing: the changelog's text was not read";
    const std::vector<std::string> lines = SplitLines(text);
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[0], "tornavel (" + fields["Version"] + ") unstable; urgency=medium");
    const std::regex trailer(
        " -- " +
        std::regex_replace(fields["Maintainer"], std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        "  (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
        "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}");
    size_t trailers = 0;
    for (const auto& line : lines) {
        EXPECT_LE(line.size(), 80u) << line;
        if (line.rfind(" -- ", 0) == 0) {
            ++trailers;
            EXPECT_TRUE(std::regex_match(line, trailer)) << line;
        } else if (!line.empty() && line.rfind("tornavel (", 0) != 0) {
            EXPECT_EQ(line.rfind("  ", 0), 0u) << "a change line not indented: " << line;
        }
    }
    EXPECT_GE(trailers, 1u);
    EXPECT_NE(text.find("-n"), std::string::npos) << "the dry run is not in the changelog";
}

// The copyright file in the machine-readable format, with the licence of
// LICENSE word for word.
TEST_F(DebPackage, TheCopyrightFileIsMachineReadableWithTheLicence) {
    const std::vector<std::string> lines =
        ReadLines((root / "usr/share/doc/tornavel/copyright").string());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    const std::string text = ReadBytes(root / "usr/share/doc/tornavel/copyright");
    EXPECT_NE(text.find("\nFiles: *\nCopyright: 2026 the Tornavel developers\nLicense: Expat\n"),
              std::string::npos)
        << text;
    std::vector<std::string> licence;
    bool past = false;
    for (const auto& line : lines) {
        if (line == "License: Expat") past = true;
        if (past && line.rfind(" ", 0) == 0) licence.push_back(line == " ." ? "" : line.substr(1));
    }
    std::vector<std::string> expected;
    bool body = false;
    for (const auto& line : ReadLines((kSourceDir / "LICENSE").string())) {
        if (line.rfind("Copyright (c) ", 0) == 0) {
            body = true;
            continue;
        }
        if (body && !(expected.empty() && line.empty())) expected.push_back(line);
    }
    EXPECT_EQ(licence, expected);
}

TEST_F(DebPackage, ControlFieldsNameTheMaintainerAndDescribeTheTool) {
    EXPECT_EQ(fields["Package"], "tornavel");
    EXPECT_EQ(fields["Maintainer"], CacheValue(build, "TORNAVEL_MAINTAINER"));
    EXPECT_TRUE(
        std::regex_match(fields["Maintainer"], std::regex(R"([^<>]+ <[^@<>]+@[^@<>.]+\..+>)")))
        << fields["Maintainer"];
    const std::vector<std::string> description = SplitLines(fields["Description"]);
    ASSERT_GE(description.size(), 4u) << "no extended description";
    EXPECT_EQ(description[0], "FrontDoor @-event start time changer");
    bool paragraphs = false;
    for (size_t i = 1; i < description.size(); ++i) {
        EXPECT_LE(description[i].size(), 80u) << description[i];
        EXPECT_EQ(description[i][0], ' ') << description[i];
        if (description[i] == " .") paragraphs = true;
    }
    EXPECT_TRUE(paragraphs) << "the extended description is one paragraph";
}

// Stripped, with neither symbols nor the compilers' .comment; a hardened
// build also has full RELRO with immediate binding, PIE and fortified calls.
TEST_F(DebPackage, TheProgramIsStrippedAndHardened) {
    if (readelf.empty()) GTEST_SKIP() << "readelf is missing (binutils)";
    const std::string program = (root / "usr/bin/tornavel").string();
    RunResult sections = RunProgram({readelf, "-SW", program});
    ASSERT_EQ(sections.exitCode, 0) << sections.err;
    for (const char* section : {" .comment ", " .symtab ", " .debug_info "})
        EXPECT_EQ(sections.out.find(section), std::string::npos) << section;

    if (CacheValue(build, "TORNAVEL_HARDENED") != "ON")
        GTEST_SKIP() << "this build is not hardened (a debug, sanitizer or cross build)";
    RunResult dynamic = RunProgram({readelf, "-dW", program});
    EXPECT_NE(dynamic.out.find("BIND_NOW"), std::string::npos) << dynamic.out;
    EXPECT_NE(dynamic.out.find("PIE"), std::string::npos) << dynamic.out;
    RunResult headers = RunProgram({readelf, "-lW", program});
    EXPECT_NE(headers.out.find("GNU_RELRO"), std::string::npos) << headers.out;
    RunResult symbols = RunProgram({readelf, "--dyn-syms", "-W", program});
    EXPECT_TRUE(std::regex_search(symbols.out, std::regex("__[a-z]+_chk")))
        << "no fortified call in the program";
    EXPECT_NE(symbols.out.find("__stack_chk_fail"), std::string::npos) << "no stack protector";
}

}  // namespace
#endif
