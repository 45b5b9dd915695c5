// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

// The bytes of the file at `path`; empty when it cannot be read.
std::string FileContents(const std::string& path);

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    // The path of `name` inside the directory, as text, with the system's
    // separators ("a/b" comes out as "a\\b" on Windows, as the program
    // prints it).
    std::string File(const std::string& name) const {
        return (dir_ / name).make_preferred().string();
    }
    // Writes `bytes` to `name` and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // The bytes of `name`.
    std::string Read(const std::string& name) const;
    // The text of `name` as a text-mode stream reads it: the same as Read on
    // POSIX; on Windows, where a text file's lines end in CR LF, as LF.
    std::string ReadText(const std::string& name) const;

  private:
    std::filesystem::path dir_;
};
