// Termination signals of the POSIX half: SIGTERM, SIGINT and SIGHUP.
//
// Outside the work of one file such a signal ends the program at once, the
// terminal first put back as it was. While a file is in hand (between
// begin_file and end_file) the signal is only noted: the file's header write
// and close are done, and a channel write that would wait for a slow reader
// is given up instead (end_requested). end_file then tells the caller, which
// starts nothing new and ends the run; dos::exit ends it by the signal, with
// its default action, so that the parent sees what ended it. A second signal
// ends the program at once. SIGQUIT always ends it at once.
//
// The handlers are kept only for signals that have their default action at
// start-up: what the starter ignored (nohup, a background job of sh) stays
// ignored. One call installs a handler and returns the action it replaced,
// so a signal at its default costs one call; where the old action was not
// the default, a second call puts it back, and a signal that came in between
// is dropped, as that action would have dropped it. They are installed
// without SA_RESTART, so that a wait in poll or a blocking write returns
// when the signal comes. The span of a file is two stores to a flag: no
// system call. A wait before a file's open is tried again (delay) is time
// between files, also inside that span.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "platform/dos.h"
#include "platform/posix/posix.h"
#include "platform/services.h"

namespace dos {
namespace service {
namespace {

volatile sig_atomic_t inFile = 0;
// The signal that came while a file was in hand, 0 for none.
volatile sig_atomic_t requested = 0;
bool caught = false;
// The signal whose handler is being installed, 0 for none: until the action
// it replaced is known, the handler only notes that it came.
volatile sig_atomic_t settling = 0;
volatile sig_atomic_t cameWhileSettling = 0;

void Fence() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

[[noreturn]] void EndNow(int sig) {
    restore_terminal();
    raise_default(sig);
    // The default action of a termination signal does not return; should it
    // have been blocked or ignored meanwhile, the run still ends.
    ::_exit(128 + sig);
}

void OnEndSignal(int sig) {
    if (sig == settling) {
        cameWhileSettling = 1;
        return;
    }
    if (inFile != 0 && requested == 0) {
        requested = sig;
        return;
    }
    EndNow(sig);
}

void OnQuit(int sig) {
    if (sig == settling) {
        cameWhileSettling = 1;
        return;
    }
    EndNow(sig);
}

struct sigaction ActionOf(void (*handler)(int), bool restart) {
    struct sigaction act = {};
    act.sa_handler = handler;
    // While one handler runs, the other termination signals wait for it.
    sigemptyset(&act.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&act.sa_mask, s);
    act.sa_flags = restart ? SA_RESTART : 0;
    return act;
}

bool IsDefault(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// Takes `sig` over with `handler` where its action is the default. One call
// installs the handler and gives the action it replaced; where that was not
// the default, a second call puts it back, and a signal that came in between
// is dropped as the old action would have dropped it. One that came in
// between a default action ends the run now, as that action would have.
void TakeOver(int sig, void (*handler)(int)) {
    const struct sigaction act = ActionOf(handler, false);
    struct sigaction old;
    cameWhileSettling = 0;
    Fence();
    settling = sig;
    Fence();
    const bool installed = sigaction(sig, &act, &old) == 0;
    const bool takenOver = installed && IsDefault(old);
    if (installed && !takenOver) sigaction(sig, &old, nullptr);
    Fence();
    settling = 0;
    Fence();
    if (takenOver && cameWhileSettling != 0) EndNow(sig);
}

}  // namespace

void set_action(int sig, void (*handler)(int), bool restart) {
    const struct sigaction act = ActionOf(handler, restart);
    sigaction(sig, &act, nullptr);
}

bool has_default_action(int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0) return false;
    return IsDefault(old);
}

void raise_default(int sig) {
    set_action(sig, SIG_DFL, true);
    raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void catch_end_signals() {
    if (caught) return;
    caught = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) TakeOver(sig, OnEndSignal);
    TakeOver(SIGQUIT, OnQuit);
}

bool end_requested() {
    return requested != 0;
}

void end_if_requested() {
    const int sig = requested;
    if (sig == 0) return;
    EndNow(sig);
}

}  // namespace service

// The wait is time between files: the handler ends the run itself while it
// lasts. A request noted before it, while the file was in hand, ends the run
// here; the flag is cleared first, so that one cannot slip in between.
void delay(unsigned ms) {
    const sig_atomic_t wasInFile = service::inFile;
    service::Fence();
    service::inFile = 0;
    service::Fence();
    service::end_if_requested();
    service::pause_ms(ms);
    service::Fence();
    service::inFile = wasInFile;
    service::Fence();
}

void begin_file() {
    service::Fence();
    service::inFile = 1;
    service::Fence();
}

bool end_file() {
    service::Fence();
    service::inFile = 0;
    service::Fence();
    return service::requested != 0;
}

}  // namespace dos
