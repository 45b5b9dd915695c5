#include "support/stream_capture.h"

#include <stdlib.h>
#include <unistd.h>

StreamCapture::StreamCapture(std::initializer_list<FILE*> streams) : streams_(streams) {
    char path[] = "/tmp/tornavel-capture-XXXXXX";
    fd_ = mkstemp(path);
    if (fd_ >= 0) unlink(path);
    for (FILE* stream : streams_) {
        std::fflush(stream);
        int handle = ::fileno(stream);
        saved_.emplace_back(handle, dup(handle));
        dup2(fd_, handle);
    }
}

StreamCapture::~StreamCapture() {
    for (FILE* stream : streams_) std::fflush(stream);
    for (auto& [handle, copy] : saved_) {
        dup2(copy, handle);
        close(copy);
    }
    if (fd_ >= 0) close(fd_);
}

std::string StreamCapture::Text() {
    for (FILE* stream : streams_) std::fflush(stream);
    return Written();
}

std::string StreamCapture::Written() const {
    std::string text;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd_, buf, sizeof buf, at);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return text;
}
