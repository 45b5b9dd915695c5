// A stand-in for the C library's sigaction, preloaded (LD_PRELOAD) into the
// program by the tests of its start: once it has installed a handler for the
// signal that TORNAVEL_TEST_RAISE names, it raises that signal at once, in
// the moment before the program has looked at the action it replaced. Every
// call is the C library's own apart from that.
#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>

namespace {

using Sigaction = int (*)(int, const struct sigaction*, struct sigaction*);

bool IsHandler(const struct sigaction* act) {
    if (act == nullptr) return false;
    if ((act->sa_flags & SA_SIGINFO) != 0) return true;
    return act->sa_handler != SIG_DFL && act->sa_handler != SIG_IGN;
}

}  // namespace

extern "C" int sigaction(int sig, const struct sigaction* act, struct sigaction* old) noexcept {
    static const Sigaction real = reinterpret_cast<Sigaction>(dlsym(RTLD_NEXT, "sigaction"));
    static bool raised = false;
    const int result = real(sig, act, old);
    const char* which = std::getenv("TORNAVEL_TEST_RAISE");
    if (result == 0 && !raised && which != nullptr && std::atoi(which) == sig && IsHandler(act)) {
        raised = true;
        raise(sig);
    }
    return result;
}
