// Test seams over the platform's table of DOS services.
//
// ServiceGuard saves dos::services and puts it back when it goes out of scope, so a
// test can replace any entry with a captureless lambda:
//
//     ServiceGuard guard;
//     dos::services.write = [](int, const void*, unsigned) -> int { dos::set_error(ENOSPC); return
//     -1;
//     };
//
// ConsoleCapture replaces write for handles 1 and 2 and collects what the
// console objects write; every other handle goes to the write entry that was
// in place when the capture was made, so a test that fails a file's writes
// puts its replacement in first and the capture over it:
//
//     dos::services.write = FailingFileWrite;
//     ConsoleCapture console;
#pragma once

#include <string>

#include "platform/dos.h"
#include "support/table_guard.h"

using ServiceGuard = TableGuard<dos::Services, dos::services>;

struct ConsoleCapture {
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything written to handle 1 (standard output) and 2 (standard error).
    static std::string out;
    static std::string err;
    void Clear() {
        out.clear();
        err.clear();
    }

  private:
    decltype(dos::services.write) savedWrite;
};
