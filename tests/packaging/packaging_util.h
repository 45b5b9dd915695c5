// Helpers of the packaging tests: programs on PATH, files as lines, the
// build tree of the program under test.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace packaging {

// The full path of a program found on PATH, or empty.
inline std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

inline std::vector<std::string> ReadLines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The build tree of the program under test: the directory above it that
// holds CMakeCache.txt.
inline std::filesystem::path BuildDir() {
    namespace fs = std::filesystem;
    for (fs::path dir = fs::path(TornavelExe()).parent_path(); !dir.empty();
         dir = dir.parent_path()) {
        if (fs::exists(dir / "CMakeCache.txt")) return dir;
        if (dir == dir.root_path()) break;
    }
    return {};
}

// The value of a variable in the build tree's CMake cache, or empty.
inline std::string CacheValue(const std::filesystem::path& build, const std::string& name) {
    for (const auto& line : ReadLines((build / "CMakeCache.txt").string())) {
        if (line.rfind(name + ":", 0) != 0) continue;
        const size_t eq = line.find('=');
        if (eq != std::string::npos) return line.substr(eq + 1);
    }
    return {};
}

// The files below `root` (not the directories), as sorted paths relative to it.
inline std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// What a run printed, with every run of blanks and line ends as one blank
// (CMake wraps its messages).
inline std::string Said(const RunResult& r) {
    std::string text;
    for (char c : r.out + " " + r.err) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (!blank)
            text += c;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    return text;
}

// systemd-analyze verify of the units in `examples`, installed as a sysop
// installs them (copied into root/etc/systemd/system) in the tree `root`
// that also holds the program they run. exitCode 0 when they pass; the
// result of a program that is not there (exitCode -1) when systemd-analyze
// is missing.
inline RunResult VerifyUnits(const std::filesystem::path& root,
                             const std::filesystem::path& examples) {
    namespace fs = std::filesystem;
    const std::string analyze = FindOnPath("systemd-analyze");
    if (analyze.empty()) return {};
    const fs::path units = root / "etc/systemd/system";
    fs::create_directories(units);
    for (const char* unit : {"tornavel.service", "tornavel.timer"})
        fs::copy_file(examples / unit, units / unit, fs::copy_options::overwrite_existing);
    // Only the two units themselves: the root holds none of the system's
    // own (sysinit.target and the like), nor a manual page database.
    return RunProgram({analyze, "verify", "--man=no", "--recursive-errors=no",
                       "--root=" + root.string(), "tornavel.service", "tornavel.timer"});
}

}  // namespace packaging
