// Termination requests of the Win32 half: Ctrl-C, Ctrl-Break, and the
// console window closed (or the user logging off, the system shutting down).
//
// The system calls the console control handler on a thread of its own.
// Outside the work of one file the handler ends the process at once, with
// the code the system's own handler gives (STATUS_CONTROL_C_EXIT). While a
// file is in hand (between begin_file and end_file) it only notes the
// request: the main thread finishes the file, end_file tells the caller,
// which starts nothing new and ends the run, and dos::exit ends the process
// with that code. A second request ends it at once. After a close the system
// ends the process as soon as the handler returns, so there the handler
// waits for the main thread instead of returning (the system gives it a few
// seconds). The state is one atomic value that both threads change with
// single atomic operations, so that exactly one of them sees a request that
// comes as the file ends.
#include <windows.h>

#include <atomic>

#include "platform/dos.h"
#include "platform/win32/win32.h"

namespace dos {
namespace service {
namespace {

constexpr int kIdle = 0;       // no file in hand: a request ends the process
constexpr int kInFile = 1;     // a file in hand: a request waits for its end
constexpr int kRequested = 2;  // a request came while the file was in hand

std::atomic<int> state{kIdle};
// end_file found a request: the run is ending because of it.
std::atomic<bool> ending{false};

// The exit code of a process that a console control event ended.
constexpr UINT kControlExit = 0xC000013AU;  // STATUS_CONTROL_C_EXIT

bool EndsTheSession(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI OnControl(DWORD event) {
    int expected = kInFile;
    if (!state.compare_exchange_strong(expected, kRequested)) ExitProcess(kControlExit);
    if (EndsTheSession(event)) {
        for (;;) Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

void catch_control_events() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

bool end_requested() {
    return ending.load() || state.load() == kRequested;
}

void end_if_requested() {
    if (!ending.load()) return;
    ExitProcess(kControlExit);
}

}  // namespace service

void begin_file() {
    service::state.store(service::kInFile);
}

bool end_file() {
    if (service::state.exchange(service::kIdle) != service::kRequested) return false;
    service::ending.store(true);
    return true;
}

}  // namespace dos
