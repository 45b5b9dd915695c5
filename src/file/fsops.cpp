// Operations on the file as a whole, by its name (`full`) or by its handle:
// delete, rename, size, status and times, modification time, length, region
// locking, and a new name for the object. Each failing system call is
// reported once through ReportError with the operation's own text.
#include "file/moFile.h"

int16_t moFile::Kill() {
    if (CloseFirst() == -1) return -1;
    errNo = 0;
    int r = dos::unlink(full);
    if (r == -1) {
        SaveError();
        ReportError("Kill-F can't kill");
    }
    return static_cast<int16_t>(r);
}

int16_t moFile::Rename(const char* newName) {
    if (CloseFirst() == -1) return -1;
    errNo = 0;
    int r = dos::rename(full, newName);
    if (r != 0) {
        SaveError();
        SetErrDetail("can't rename to \"%s\"", newName);
        ReportError("Rename-F");
        return static_cast<int16_t>(r);
    }
    moPath::SetName(newName);
    return 0;
}

int32_t moFile::GetSize() {
    errNo = 0;
    dos::Stat rec;
    int r;
    if (IsOpen()) {
        r = dos::fstat(handle, &rec);
    } else {
        // A file that does not exist counts as empty.
        if (dos::access(full, 0) != 0) return 0;
        r = dos::stat(full, &rec);
    }
    if (r != 0) {
        SaveError();
        ReportError("GetSize-F");
        return -1;
    }
    return rec.size;
}

dos::Stat* moFile::GetStat(dos::Stat* rec) {
    errNo = 0;
    int r;
    if (IsOpen()) {
        r = dos::fstat(handle, rec);
    } else {
        r = dos::access(full, 0);
        if (r == 0) r = dos::stat(full, rec);
    }
    if (r != 0) {
        SaveError();
        ReportError("GetStat-F");
        return nullptr;
    }
    return rec;
}

int32_t moFile::GetCTime() {
    dos::Stat rec;
    return GetStat(&rec) ? rec.ctime : 0;
}

int32_t moFile::GetMTime() {
    dos::Stat rec;
    return GetStat(&rec) ? rec.mtime : 0;
}

int32_t moFile::GetATime() {
    dos::Stat rec;
    return GetStat(&rec) ? rec.atime : 0;
}

void moFile::SetModTime(int32_t time) {
    // An open file is closed first, as for the other operations by name:
    // its pending output is written before the time is set, and no later
    // write or close through this object can move the time again.
    if (CloseFirst() == -1) return;
    dos::Stat rec;
    if (!GetStat(&rec)) return;
    dos::UtimBuf times{rec.atime, time};
    errNo = 0;
    if (dos::utime(full, &times) == -1) {
        SaveError();
        ReportError("SetModTime-F");
    }
}

int16_t moFile::ChgSize(int32_t size) {
    if (!IsOpen()) return -1;
    errNo = 0;
    int r = dos::chsize(handle, size);
    if (r == -1) {
        SaveError();
        SetErrDetail("can't resize to %ld", static_cast<long>(size));
        ReportError("ChgSize-F");
    }
    return static_cast<int16_t>(r);
}

int16_t moFile::Lock(int16_t mode, int32_t count) {
    if (FileLocking == 0) return 0;
    return static_cast<int16_t>(dos::locking(handle, mode, count));
}

int16_t moFile::SetName(const char* text) {
    if (CloseFirst() == -1) return 0;
    moPath::SetName(text);
    return 1;
}

int16_t moFile::SetDirName(const char* dir, const char* name) {
    if (CloseFirst() == -1) return 0;
    moPath::SetDirName(dir, name);
    return 1;
}

int16_t moFile::SetDirName(const char* dir, const char* name, const char* tail) {
    if (CloseFirst() == -1) return 0;
    moPath::SetDirName(dir, name, tail);
    return 1;
}
