// What the POSIX half's own units share beside platform/services.h.
#pragma once

#include "platform/services.h"

namespace dos {
namespace service {

// The standard handles that start() filled itself because they were closed
// (runtime.cpp), and the test for one: a silent sink, written without a
// system call. Inline, since every write asks it.
extern bool sinks[3];
inline bool is_sink(int handle) {
    return handle >= 0 && handle < 3 && sinks[handle];
}

// Termination signals (signals.cpp). Takes over SIGINT, SIGTERM, SIGHUP and
// SIGQUIT, each only where it has its default action, once per process; the
// console unit calls it too, before it first changes the terminal.
void catch_end_signals();
// Sets the action of `sig`; SA_RESTART with `restart`.
void set_action(int sig, void (*handler)(int), bool restart);
// True when `sig` has its default action (the starter did not ignore it).
bool has_default_action(int sig);
// Ends the process by `sig` with its default action; a handler that returns
// after this (a stop signal) has been continued.
void raise_default(int sig);

// Puts a terminal in key mode back as it was (console.cpp); safe in a signal
// handler.
void restore_terminal();

// Waits `ms` milliseconds through the table dos::os (files.cpp, beside the
// lock retries' pause): the whole time, also when a signal that does not end
// the program interrupts it. Under dos::delay.
void pause_ms(unsigned ms);

}  // namespace service
}  // namespace dos
