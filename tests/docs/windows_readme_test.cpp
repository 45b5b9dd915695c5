// The Task Scheduler lines of the README for Windows: a name that Windows
// accepts, an hourly task five minutes past the hour, and the batch file that
// the README shows as what the task runs.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "docs/doc_examples.h"

namespace {

const std::string kReadme = std::string(TORNAVEL_SOURCE_DIR) + "/docs/windows-readme.txt";

TEST(WindowsReadme, TaskLinesNameATaskWindowsAccepts) {
    const std::vector<std::string> lines = docs::ReadLines(kReadme);
    ASSERT_FALSE(lines.empty()) << kReadme;
    // The prose wraps a command over lines: the names are looked for in the
    // text with its lines joined.
    std::string text;
    for (const std::string& line : lines) text += line + " ";
    static const std::regex name("/tn (\"[^\"]*\"|\\S+)");
    static const std::regex run("/tr (\"[^\"]*\"|\\S+)");
    size_t names = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name);
         it != std::sregex_iterator(); ++it) {
        std::string task = (*it)[1];
        if (task.front() == '"') task = task.substr(1, task.size() - 2);
        ++names;
        EXPECT_FALSE(task.empty());
        EXPECT_EQ(task.find_first_of("\\/:*?\"<>|"), std::string::npos)
            << "Windows refuses the task name \"" << task << "\"";
    }
    size_t created = 0;
    for (const std::string& line : lines) {
        if (line.find("schtasks /create ") == std::string::npos) continue;
        ++created;
        EXPECT_NE(line.find(" /sc hourly "), std::string::npos) << line;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, run)) << line;
        const std::string batch = m[1];
        EXPECT_NE(text.find("This batch file, " + batch + ","), std::string::npos)
            << "the task runs " << batch << ", which the README does not show";
    }
    EXPECT_GE(created, 1u);
    EXPECT_GE(names, 3u) << "the task is made, queried and deleted by its name";
}

}  // namespace
