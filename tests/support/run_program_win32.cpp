// The child-process runner on Windows: CreateProcessW with pipes for the three
// standard streams; the command line and the directory go in UTF-16. The arguments are put into one
// command line with the quoting that the C run-time library's splitting undoes; an argument without
// blanks, tabs or quotes goes in as it is, so a wild card in it reaches the
// child unquoted.
#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/run_program.h"

std::wstring WideText(const std::string& utf8) {
    std::wstring out;
    size_t i = 0;
    while (i < utf8.size()) {
        auto b = static_cast<unsigned char>(utf8[i]);
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        unsigned long code = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k) {
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += n;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (code >> 10));
            out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<wchar_t>(code);
        }
    }
    return out;
}

namespace {

// One argument, quoted when it must be: backslashes before a quote (or before
// the closing quote) are doubled, quotes escaped.
void AppendQuoted(std::string& line, const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') slashes = slashes * 2 + 1;
        line.append(slashes, '\\');
        slashes = 0;
        line += c;
    }
    line.append(slashes * 2, '\\');
    line += '"';
}

// The program name: quoted when it holds a blank, never escaped.
std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    if (argv[0].find_first_of(" \t") != std::string::npos) {
        line = '"' + argv[0] + '"';
    } else {
        line = argv[0];
    }
    for (size_t i = 1; i < argv.size(); ++i) {
        line += ' ';
        AppendQuoted(line, argv[i]);
    }
    return line;
}

std::string NameOf(const std::string& entry) {
    size_t eq = entry.find('=', 1);
    return entry.substr(0, eq);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && _stricmp(a.c_str(), b.c_str()) == 0;
}

// This process's environment with the extra entries put in (replacing
// entries of the same name), as a block of NUL-terminated texts.
std::string Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    char* block = GetEnvironmentStringsA();
    for (const char* e = block; e != nullptr && *e != '\0'; e += std::strlen(e) + 1) {
        entries.emplace_back(e);
    }
    if (block != nullptr) FreeEnvironmentStringsA(block);
    for (const std::string& add : extra) {
        bool replaced = false;
        for (std::string& e : entries) {
            if (SameName(NameOf(e), NameOf(add))) {
                e = add;
                replaced = true;
            }
        }
        if (!replaced) entries.push_back(add);
    }
    std::string env;
    for (const std::string& e : entries) {
        env += e;
        env += '\0';
    }
    env += '\0';
    return env;
}

void Drain(HANDLE h, std::string* into) {
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) into->append(buf, got);
}

void Feed(HANDLE h, const std::string* text) {
    size_t fed = 0;
    while (fed < text->size()) {
        DWORD put = 0;
        DWORD want = static_cast<DWORD>(text->size() - fed);
        if (!WriteFile(h, text->data() + fed, want, &put, nullptr)) break;
        fed += put;
    }
    CloseHandle(h);
}

// A pipe whose `childEnd` (0 read, 1 write) the child inherits.
bool MakePipe(HANDLE ends[2], int childEnd) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&ends[0], &ends[1], &sa, 0)) return false;
    SetHandleInformation(ends[1 - childEnd], HANDLE_FLAG_INHERIT, 0);
    return true;
}

void CloseAll(std::initializer_list<HANDLE> handles) {
    for (HANDLE h : handles) {
        if (h != nullptr) CloseHandle(h);
    }
}

// The child's standard streams are in text mode, as on DOS: its lines end in
// CR LF. They are read back as a text-mode stream reads them, so that the
// expected texts are the same on every system.
void TextMode(std::string& text) {
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        text[out++] = text[i];
    }
    text.resize(out);
}

// The exit status as POSIX reports it: the low 8 bits of a normal exit; an
// exception code (0xC0000000 and up) is an abnormal end.
void SetStatus(DWORD code, RunResult& result) {
    if (code >= 0xC0000000u) {
        result.signal = static_cast<int>(code & 0xFF);
        return;
    }
    result.exitCode = static_cast<int>(code & 0xFF);
}

// Sets up one standard stream of the child as `mode` asks: a closed stream
// leaves both ends null (the child gets no handle); a broken pipe keeps no
// reader.
bool MakeStream(HANDLE ends[2], int childEnd, Stream mode, const RunOptions& options) {
    if (mode == Stream::kClosed) return true;
    if (mode == Stream::kFile) {
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        HANDLE file = CreateFileW(WideText(options.outputFile).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        ends[childEnd] = file;
        return true;
    }
    if (!MakePipe(ends, childEnd)) return false;
    if (mode == Stream::kBrokenPipe) {
        CloseHandle(ends[1 - childEnd]);
        ends[1 - childEnd] = nullptr;
    }
    return true;
}

RunResult Run(const std::string& program, std::string line, const RunOptions& options) {
    RunResult result;
    HANDLE in[2] = {}, out[2] = {}, err[2] = {};
    if (!MakeStream(in, 0, options.stdinStream, options) ||
        !MakeStream(out, 1, options.stdoutStream, options) ||
        !MakeStream(err, 1, options.stderrStream, options)) {
        CloseAll({in[0], in[1], out[0], out[1], err[0], err[1]});
        return result;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in[0];
    si.hStdOutput = out[1];
    si.hStdError = err[1];
    PROCESS_INFORMATION pi = {};
    std::string env = Environment(options.env);
    std::wstring wideLine = WideText(line);
    std::wstring cwd = WideText(options.cwd);
    BOOL started =
        CreateProcessW(WideText(program).c_str(), &wideLine[0], nullptr, nullptr, TRUE, 0, &env[0],
                       options.cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    CloseAll({in[0], out[1], err[1]});
    if (!started) {
        CloseAll({in[1], out[0], err[0]});
        return result;
    }
    // A silent input stays open, unwritten, until the child has ended.
    HANDLE silent = nullptr;
    if (options.stdinStream == Stream::kSilent) std::swap(silent, in[1]);
    std::thread feeder;
    if (in[1] != nullptr) feeder = std::thread(Feed, in[1], &options.stdinText);
    std::thread outReader;
    if (out[0] != nullptr) outReader = std::thread(Drain, out[0], &result.out);
    std::thread errReader;
    if (err[0] != nullptr) errReader = std::thread(Drain, err[0], &result.err);
    DWORD wait = static_cast<DWORD>(options.timeoutSeconds * 1000);
    if (WaitForSingleObject(pi.hProcess, wait) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 0xC000013Au);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    for (std::thread* t : {&feeder, &outReader, &errReader})
        if (t->joinable()) t->join();
    CloseAll({silent});
    CloseAll({out[0], err[0]});
    TextMode(result.out);
    TextMode(result.err);
    DWORD code = 0;
    if (GetExitCodeProcess(pi.hProcess, &code)) SetStatus(code, result);
    CloseAll({pi.hProcess, pi.hThread});
    return result;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    return Run(argv[0], CommandLine(argv), options);
}

RunResult RunCommandLine(const std::string& program, const std::string& commandLine,
                         const RunOptions& options) {
    return Run(program, commandLine, options);
}
