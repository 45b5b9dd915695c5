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
//
// A wait before an open is tried again (delay) is time between files: the
// main thread waits on an event, and a request during the wait sets it, so
// that the main thread wakes at once and ends the process itself (Sleep
// would not wake for it). The main thread is then at a known point, holding
// no lock of the run-time library.
#include <windows.h>

#include <atomic>

#include "platform/dos.h"
#include "platform/primitives.h"
#include "platform/win32/win32.h"

namespace dos {
namespace service {
namespace {

constexpr int kIdle = 0;       // no file in hand: a request ends the process
constexpr int kInFile = 1;     // a file in hand: a request waits for its end
constexpr int kRequested = 2;  // a request came while a file was in hand or during a wait
constexpr int kWaiting = 3;    // a wait (delay): a request wakes it, the run ends

std::atomic<int> state{kIdle};
// end_file found a request: the run is ending because of it.
std::atomic<bool> ending{false};
// Set by the handler for a request during a wait; a manual-reset event, made
// once, before the first wait.
std::atomic<HANDLE> wake{nullptr};

// The exit code of a process that a console control event ended.
constexpr UINT kControlExit = 0xC000013AU;  // STATUS_CONTROL_C_EXIT

bool EndsTheSession(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// Notes the request for the main thread: true when a file was in hand or a
// wait was going on, which then ends the run; false when there is neither.
bool NoteRequest() {
    int now = state.load();
    while (now == kInFile || now == kWaiting) {
        if (!state.compare_exchange_weak(now, kRequested)) continue;
        const HANDLE event = wake.load();
        if (now == kWaiting && event != nullptr) SetEvent(event);
        return true;
    }
    return false;
}

BOOL WINAPI OnControl(DWORD event) {
    if (!NoteRequest()) ExitProcess(kControlExit);
    if (EndsTheSession(event)) {
        for (;;) Sleep(INFINITE);
    }
    return TRUE;
}

void MakeWakeEvent() {
    if (wake.load() == nullptr) wake.store(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

[[noreturn]] void EndByRequest() {
    ending.store(true);
    ExitProcess(kControlExit);
}

}  // namespace

void catch_control_events() {
    MakeWakeEvent();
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

// Idle or in a file, the wait takes the place of that state and gives it
// back after. A request that came before, while the file was in hand, ends
// the run when the wait would begin; one during the wait, when it wakes.
void delay(unsigned ms) {
    service::MakeWakeEvent();
    int before = service::state.load();
    do {
        if (before == service::kRequested) service::EndByRequest();
    } while (!service::state.compare_exchange_weak(before, service::kWaiting));
    const HANDLE event = service::wake.load();
    if (event != nullptr)
        os.WaitForSingleObject(event, ms);
    else
        os.Sleep(ms);
    int expected = service::kWaiting;
    if (!service::state.compare_exchange_strong(expected, before)) service::EndByRequest();
}

void begin_file() {
    service::state.store(service::kInFile);
}

bool end_file() {
    if (service::state.exchange(service::kIdle) != service::kRequested) return false;
    service::ending.store(true);
    return true;
}

}  // namespace dos
