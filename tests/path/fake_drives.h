// Path rules of either system on this one: a path style made active and the
// current directories of its drives faked through dos::services.getdcwd.
//
//     FakeDrives drives(dos::kWindowsPaths, {{0, "C:\\WORK"}, {3, "C:\\WORK"}, {4, "D:\\"}});
//
// makes the Windows style active; drive 0 is the current drive, 1 A:, 2 B:,
// ...; a drive that the table does not name does not exist and fails as the
// DOS library fails it (EACCES, DOS error 15, invalid drive). Every drive
// asked for is recorded in `asked`. The style and the entry are put back
// when the object goes out of scope.
#pragma once

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/pathstyle.h"

class FakeDrives {
  public:
    struct Drive {
        int number;
        std::string cwd;
    };

    FakeDrives(const dos::PathStyle& style, std::initializer_list<Drive> drives)
        : savedStyle_(dos::set_path_style(style)), savedGetdcwd_(dos::services.getdcwd) {
        table_.assign(drives.begin(), drives.end());
        asked.clear();
        dos::services.getdcwd = Getdcwd;
    }
    ~FakeDrives() {
        dos::services.getdcwd = savedGetdcwd_;
        dos::set_path_style(savedStyle_);
    }
    FakeDrives(const FakeDrives&) = delete;
    FakeDrives& operator=(const FakeDrives&) = delete;

    static constexpr int kDosErrInvalidDrive = 15;
    static inline std::vector<int> asked;

  private:
    static char* Getdcwd(int drive, char* buf, size_t size) {
        asked.push_back(drive);
        for (const Drive& d : table_) {
            if (d.number != drive) continue;
            if (d.cwd.size() + 1 > size) {
                dos::set_error(ERANGE);
                return nullptr;
            }
            std::memcpy(buf, d.cwd.c_str(), d.cwd.size() + 1);
            return buf;
        }
        dos::set_error(EACCES);
        dos::doserrno = kDosErrInvalidDrive;
        return nullptr;
    }

    static inline std::vector<Drive> table_;
    const dos::PathStyle& savedStyle_;
    decltype(dos::services.getdcwd) savedGetdcwd_;
};

// The resolution of `text` into a buffer of `size` bytes: the full path, or
// "<fail errno doserrno>"; "<overrun>" when more than `size` bytes were
// written.
inline std::string ResolveText(const std::string& text, size_t size = 4096) {
    std::vector<char> buf(size + 1, '#');
    errno = 0;
    dos::doserrno = 0;
    char* r = dos::fullpath(buf.data(), text.c_str(), size);
    if (buf[size] != '#') return "<overrun>";
    if (r == nullptr)
        return "<fail " + std::to_string(errno) + " " + std::to_string(dos::doserrno) + ">";
    if (r != buf.data()) return "<not the buffer>";
    return r;
}
