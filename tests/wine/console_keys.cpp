// A test helper for the Wine suite: presses keys in the console of a running
// Windows program, or sends that console a Ctrl-C, the way a user at the
// keyboard would.
//
//     console_keys <program.exe> keys <key>...
//     console_keys <program.exe> noise
//     console_keys <program.exe> ctrl-c
//
// The program is named by the full Windows path of its executable and found
// among the running processes; it must be running once (tests give each run
// a copy of its own). The helper attaches to that program's console and
// writes input records into it through CONIN$.
//
// A key is a letter, a digit, "enter", "space", "up" (an extended key,
// prefix 0xE0), "f1" (a function key, prefix 0) or "ctrl-c"; each is written
// as a key-down and a key-up record, unless it is given as "down:<key>",
// which writes the key-down alone. "noise" writes records that are no key a
// program reads: the key-up of an Enter, a focus change, a mouse move, a
// window size, a Shift key-down and key-up.
//
// "ctrl-c" types Ctrl-C (its key-down), which the console, in its
// processed-input mode, turns into CTRL_C_EVENT for every process attached
// to it, as when the user types it. (Under Wine 8, GenerateConsoleCtrlEvent
// called by a process that attached to the console reports success and
// reaches no other process of it; so the event is raised the way the
// keyboard raises it.)
//
// Exit code 0 when everything was written, 2 when the program was not found
// (or not once), 3 when its console could not be reached, 4 on bad arguments.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kNotFound = 2;
constexpr int kNoConsole = 3;
constexpr int kUsage = 4;

// The full path of a process's executable, or "" when it cannot be read.
std::string ImagePath(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return "";
    char path[MAX_PATH * 4];
    DWORD size = sizeof path;
    const bool ok = QueryFullProcessImageNameA(process, 0, path, &size) != 0;
    CloseHandle(process);
    return ok ? std::string(path, size) : std::string();
}

// The process id of the one running process whose executable is `program`
// (a full path), or 0.
DWORD FindProcess(const char* program) {
    const char* slash = std::strrchr(program, '\\');
    const char* name = slash != nullptr ? slash + 1 : program;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    int matches = 0;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, name) != 0) continue;
        if (_stricmp(ImagePath(entry.th32ProcessID).c_str(), program) != 0) continue;
        found = entry.th32ProcessID;
        ++matches;
    }
    CloseHandle(snapshot);
    return matches == 1 ? found : 0;
}

struct Key {
    WORD vk;
    WORD scan;
    char ascii;
    DWORD state;
};

// The key a name stands for; vk 0 when the name is none of them.
Key KeyNamed(const std::string& name) {
    if (name == "enter") return {VK_RETURN, 0x1C, '\r', 0};
    if (name == "space") return {VK_SPACE, 0x39, ' ', 0};
    if (name == "up") return {VK_UP, 0x48, 0, ENHANCED_KEY};
    if (name == "f1") return {VK_F1, 0x3B, 0, 0};
    if (name == "ctrl-c") return {'C', 0x2E, 3, LEFT_CTRL_PRESSED};
    if (name.size() == 1) {
        char c = name[0];
        // The scan codes of the PC keyboard's letter and digit keys.
        static const char kRows[] =
            "1234567890\0\0\0\0qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
        for (size_t i = 0; i < sizeof kRows - 1; ++i) {
            if (kRows[i] != 0 && kRows[i] == c) {
                WORD vk = static_cast<WORD>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                return {vk, static_cast<WORD>(0x02 + i), c, 0};
            }
        }
    }
    return {0, 0, 0, 0};
}

INPUT_RECORD KeyRecord(const Key& key, bool down) {
    INPUT_RECORD r = {};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = key.vk;
    r.Event.KeyEvent.wVirtualScanCode = key.scan;
    r.Event.KeyEvent.uChar.AsciiChar = key.ascii;
    r.Event.KeyEvent.dwControlKeyState = key.state;
    return r;
}

// Records that a program reading keys must pass over.
std::vector<INPUT_RECORD> Noise() {
    std::vector<INPUT_RECORD> records;
    records.push_back(KeyRecord({VK_RETURN, 0x1C, '\r', 0}, false));
    INPUT_RECORD focus = {};
    focus.EventType = FOCUS_EVENT;
    focus.Event.FocusEvent.bSetFocus = TRUE;
    records.push_back(focus);
    INPUT_RECORD mouse = {};
    mouse.EventType = MOUSE_EVENT;
    mouse.Event.MouseEvent.dwMousePosition = {3, 4};
    mouse.Event.MouseEvent.dwEventFlags = MOUSE_MOVED;
    records.push_back(mouse);
    INPUT_RECORD size = {};
    size.EventType = WINDOW_BUFFER_SIZE_EVENT;
    size.Event.WindowBufferSizeEvent.dwSize = {80, 24};
    records.push_back(size);
    const Key shift = {VK_SHIFT, 0x2A, 0, SHIFT_PRESSED};
    records.push_back(KeyRecord(shift, true));
    records.push_back(KeyRecord(shift, false));
    return records;
}

bool Write(HANDLE input, const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    return WriteConsoleInputA(input, records.data(), static_cast<DWORD>(records.size()),
                              &written) &&
           written == records.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: console_keys program.exe keys|noise|ctrl-c [key...]\n", stderr);
        return kUsage;
    }
    const std::string action = argv[2];
    std::vector<INPUT_RECORD> records;
    if (action == "keys") {
        for (int i = 3; i < argc; ++i) {
            std::string name = argv[i];
            const bool downOnly = name.compare(0, 5, "down:") == 0;
            if (downOnly) name = name.substr(5);
            const Key key = KeyNamed(name);
            if (key.vk == 0) {
                std::fprintf(stderr, "console_keys: unknown key %s\n", argv[i]);
                return kUsage;
            }
            records.push_back(KeyRecord(key, true));
            if (!downOnly) records.push_back(KeyRecord(key, false));
        }
    } else if (action == "noise") {
        records = Noise();
    } else if (action == "ctrl-c") {
        const Key ctrlC = KeyNamed("ctrl-c");
        // The key-down alone: Wine's console raises the event for each
        // Ctrl-C record, its key-up too, where Windows raises it once.
        records = {KeyRecord(ctrlC, true)};
    } else {
        std::fprintf(stderr, "console_keys: unknown action %s\n", argv[2]);
        return kUsage;
    }

    const DWORD pid = FindProcess(argv[1]);
    if (pid == 0) {
        std::fprintf(stderr, "console_keys: no single process %s\n", argv[1]);
        return kNotFound;
    }
    FreeConsole();
    if (!AttachConsole(pid)) {
        std::fprintf(stderr, "console_keys: AttachConsole(%lu) failed: %lu\n",
                     static_cast<unsigned long>(pid), GetLastError());
        return kNoConsole;
    }
    // A Ctrl-C among the keys goes to every process of the console, this
    // one too.
    SetConsoleCtrlHandler(nullptr, TRUE);
    HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "console_keys: CONIN$: %lu\n", GetLastError());
        return kNoConsole;
    }
    const bool ok = Write(input, records);
    CloseHandle(input);
    if (!ok) {
        std::fprintf(stderr, "console_keys: WriteConsoleInput failed: %lu\n", GetLastError());
        return kNoConsole;
    }
    return 0;
}
