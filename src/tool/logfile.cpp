// The log file switch: every "-l<name>" among the leading options names the
// run's log file; the last one that can be used wins. The log becomes an
// output channel and begins with a header line that only the log receives.
#include "tool/logfile.h"

#include <cstring>
#include <memory>

#include "console/out.h"
#include "console/shown.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "tool/driver.h"
#include "tool/heldopen.h"

namespace {

// Write only, append, created when missing; text mode. Deny write to others.
// The open also tells the platform that it is of a log (kOpenLog), so that a
// run of the superuser keeps to the rules of its log; the report of a
// failed open shows the DOS flags alone.
constexpr uint16_t kLogOpenFlags = dos::kOpenCreate | dos::kOpenAppend | dos::kOpenWrOnly;

// The header line: an empty line, then the version text with the date and
// time. The console channel is switched off around it.
void WriteHeader() {
    const int16_t wasActive = OutSwitch(&moStdout, 0);
    const int64_t now = dos::time();
    OutPrint("\n%s - %s", VersionText, dos::ctime(now));
    OutSwitch(&moStdout, wasActive);
}

// The folder of a log as the messages name it: the part of its name before
// the last separator, which it keeps only where it is the root; "." for a
// name without a folder.
std::unique_ptr<char[]> FolderOf(const char* name) {
    size_t end = 0;
    for (size_t i = 0; name[i] != '\0'; ++i)
        if (dos::is_sep(name[i])) end = i + 1;
    if (end == 0) {
        name = ".";
        end = 1;
    } else if (end > 1 && !dos::is_sep(name[end - 2]) && !dos::is_drive_sep(name[end - 2])) {
        --end;
    }
    std::unique_ptr<char[]> folder(new char[end + 1]);
    std::memcpy(folder.get(), name, end);
    folder[end] = '\0';
    return folder;
}

// Says which rule of the superuser's log refused the log, after the report
// of its open: the folder another user or a group may write, a link at its
// name, a file of the wrong kind or owner.
void ReportRefusal(const moFile& log) {
    dos::LogRefusal why;
    dos::take_log_refusal(&why);
    if (why.rule == dos::LogRule::kNone) return;
    const std::unique_ptr<char[]> folder = FolderOf(MessageName(log));
    const Shown where(folder.get());
    const Shown who(why.who);
    switch (why.rule) {
        case dos::LogRule::kNone:
            break;
        case dos::LogRule::kFolderUser:
            OutError("  (its folder %s is writable by user %s; run as that user)\n", where.c_str(),
                     who.c_str());
            break;
        case dos::LogRule::kFolderGroup:
            OutError(
                "  (its folder %s is writable by group %s; as root, keep the log in a "
                "folder that only root can write)\n",
                where.c_str(), who.c_str());
            break;
        case dos::LogRule::kFolderOthers:
            OutError(
                "  (its folder %s is writable by every user; as root, keep the log in a "
                "folder that only root can write)\n",
                where.c_str());
            break;
        case dos::LogRule::kLink:
            OutError("  (it is a symbolic link; as root, a log is never opened through one)\n");
            break;
        case dos::LogRule::kKind:
            OutError(
                "  (it is neither a regular file nor a FIFO, which alone root writes as a "
                "log)\n");
            break;
        case dos::LogRule::kOwner:
            OutError("  (it belongs to user %s; run as that user)\n", who.c_str());
            break;
        case dos::LogRule::kLinks:
            OutError("  (it has %lu hard links; as root, a log must have one)\n", why.links);
            break;
    }
}

// A log that another run holds (a log shared by runs) is waited for as an
// event file is, with -w. After a failure: the open's report, why the
// superuser's rules refused it or that another program still holds it (one
// or the other: a refusal is no conflict with another program), and that
// the run goes on without it.
void OpenLog(moFile* log) {
    const uint16_t flags = kLogOpenFlags | dos::kOpenLog;
    const HeldOpen open = OpenWhileHeld(*log, flags, dos::kShareDenyWr, dos::kPermRW, WaitSeconds);
    if (!open.opened) {
        log->ReportOpenFailure(kLogOpenFlags, dos::kShareDenyWr, dos::kPermRW);
        ReportRefusal(*log);
        ReportHeld(*log, open);
        OutError("can't open %s as logfile\n", Shown(MessageName(*log)).c_str());
        return;
    }
    OutAdd(log);
    WriteHeader();
}

// Moves the log object to the new name; false when its file could not be
// closed. Then it stays open under its old name, and since it would be
// wrong to open it again over the handle it still holds, the run goes on
// logging to the old file.
bool Rename(moFile* log, const char* name) {
    OutPrint("last specified logfile wins: %s\n", Shown(name).c_str());
    OutRemove(log);
    if (log->SetName(name)) return true;
    OutAdd(log);
    OutError("can't switch logfile, still logging to %s\n", Shown(MessageName(*log)).c_str());
    return false;
}

moFile* LogSwitch(moFile* log, const char* name) {
    if (*name == '\0') {
        OutError("-%c switch but no %s supplied\n", 'l', "logfile");
        return log;
    }
    if (!log)
        log = new moFile(name, 512);
    else if (!Rename(log, name))
        return log;
    OpenLog(log);
    return log;
}

}  // namespace

moFile* OpenLogFile(int argc, char** argv) {
    if (argc < 2) return nullptr;
    moFile* log = nullptr;
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i)
        if (argv[i][1] == 'l') log = LogSwitch(log, argv[i] + 2);
    return log;
}
