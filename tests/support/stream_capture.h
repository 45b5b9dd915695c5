// Collects what the standard streams write, stdio output included, by
// pointing their handles at one temporary file for the life of the object.
// Streams captured together land in the one file in the order written, so a
// test sees how standard output and standard error interleave.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class StreamCapture {
  public:
    explicit StreamCapture(std::initializer_list<FILE*> streams);
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Everything written so far (the streams are flushed first).
    std::string Text();
    // What is in the file now, without flushing the streams.
    std::string Written() const;

  private:
    int fd_ = -1;
#ifdef _WIN32
    std::string path_;
#endif
    std::vector<FILE*> streams_;
    std::vector<std::pair<int, int>> saved_;  // handle, its saved duplicate
};
