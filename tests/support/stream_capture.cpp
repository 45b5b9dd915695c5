/*
 * Points the handles beneath the given streams at one temporary file and puts them back in the
 * destructor. The streams keep their own stdio buffers, so flushing decides where text lands: it
 * is done before each switch and in Text(), while Written() shows just what has reached the file.
 */
#include "support/stream_capture.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// The file lives under a name of its own, so that Written() can read it
// through a handle of its own: the captured handles share one position.
StreamCapture::StreamCapture(std::initializer_list<FILE*> streams) : streams_(streams) {
    std::random_device rd;
    path_ = (std::filesystem::temp_directory_path() /
             ("tornavel-capture-" + std::to_string(std::mt19937_64(rd())())))
                .string();
    // _O_EXCL makes the open fail rather than reuse an existing file, and _O_BINARY keeps line
    // ends as written.
    fd_ = _open(path_.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    for (FILE* stream : streams_) {
        // Text buffered before the capture still goes to the old target; without this flush it
        // would turn up in the file.
        std::fflush(stream);
        int handle = _fileno(stream);
        saved_.emplace_back(handle, _dup(handle));
        _dup2(fd_, handle);
    }
}

StreamCapture::~StreamCapture() {
    // Must come before the handles are restored, or captured text still in a buffer would go to
    // the real stream.
    for (FILE* stream : streams_) std::fflush(stream);
    for (auto& [handle, copy] : saved_) {
        _dup2(copy, handle);
        _close(copy);
    }
    // Closed before the removal, since Windows refuses to delete a file that is open this way.
    if (fd_ >= 0) _close(fd_);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

std::string StreamCapture::Written() const {
    std::ifstream f(path_, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
#else
StreamCapture::StreamCapture(std::initializer_list<FILE*> streams) : streams_(streams) {
    char path[] = "/tmp/tornavel-capture-XXXXXX";
    fd_ = mkstemp(path);
    // On POSIX an unlinked file lives on until its last handle is closed, so the destructor has no
    // name to remove.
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

std::string StreamCapture::Written() const {
    std::string text;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        // pread takes its own offset and leaves the position shared by the duplicated handles
        // alone, so later output still lands at the end.
        ssize_t n = pread(fd_, buf, sizeof buf, at);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return text;
}
#endif

std::string StreamCapture::Text() {
    for (FILE* stream : streams_) std::fflush(stream);
    return Written();
}
