// Runs a program as a child process and collects what it did.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;  // the exit status, or -1 when the child did not exit normally
    int signal = 0;     // the signal that ended the child, if one did
    std::string out;    // everything written to standard output
    std::string err;    // everything written to standard error
                        // (on Windows read as text: CR LF comes as LF)
};

// How the child is given one of its standard streams.
enum class Stream {
    kPipe,        // input: stdinText, then its end; output: collected into the result
    kClosed,      // not open at all, as `>&-` or a supervisor without streams gives it
    kBrokenPipe,  // output into a pipe whose reader has gone before the child starts
    kSilent,      // input only: a pipe that stays open and silent until the child has ended
    kFile,        // output only: into the file RunOptions::outputFile (created or emptied)
};

struct RunOptions {
    std::string cwd;               // working directory; empty = the test's own
    std::string stdinText;         // fed to standard input (then closed); default /dev/null
    std::vector<std::string> env;  // extra NAME=value entries
    double timeoutSeconds = 60;    // the child is killed after this long
    Stream stdinStream = Stream::kPipe;
    Stream stdoutStream = Stream::kPipe;
    Stream stderrStream = Stream::kPipe;
    std::string outputFile;  // where a kFile output stream goes
    // The child starts as a shell starts a command: every signal at its
    // default disposition (SIGPIPE ends a process that writes into a broken
    // pipe) and none blocked. Set to start it with SIGPIPE ignored instead.
    bool ignoreSigpipe = false;
};

// argv[0] is the program's path (passed as given).
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

#ifdef _WIN32
// Runs `program` with a command line of its own: the way to hand the child
// quotes that its argument splitting sees (a quoted wild card, for example).
// The line begins with the program name, as a command line does.
RunResult RunCommandLine(const std::string& program, const std::string& commandLine,
                         const RunOptions& options = {});

// The UTF-16 form of a UTF-8 text, as the system takes it. Three bytes that
// encode a surrogate (ED A0 80 to ED BF BF) give that lone surrogate, so a
// test can hand the child a text that has no UTF-8 form. The child's
// command line and working directory are converted so.
std::wstring WideText(const std::string& utf8);
#endif

// The built tornavel program.
inline std::string TornavelExe() {
    return TORNAVEL_EXE;
}
