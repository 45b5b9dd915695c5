// The log file switch: every "-l<name>" among the leading options names the
// run's log file; the last one that can be used wins. The log becomes an
// output channel and begins with a header line that only the log receives.
#include "tool/logfile.h"

#include "console/out.h"
#include "console/shown.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "runtime/globals.h"
#include "tool/driver.h"
#include "tool/heldopen.h"

namespace {

// Write only, append, created when missing; text mode. Deny write to others.
constexpr uint16_t kLogOpenFlags = dos::kOpenCreate | dos::kOpenAppend | dos::kOpenWrOnly;

// The header line: an empty line, then the version text with the date and
// time. The console channel is switched off around it.
void WriteHeader() {
    const int16_t wasActive = OutSwitch(&moStdout, 0);
    const int64_t now = dos::time();
    OutPrint("\n%s - %s", VersionText, dos::ctime(now));
    OutSwitch(&moStdout, wasActive);
}

// A log that another run holds (a log shared by runs) is waited for as an
// event file is, with -w.
void OpenLog(moFile* log) {
    if (!OpenWhileHeld(*log, kLogOpenFlags, dos::kShareDenyWr, dos::kPermRW, WaitSeconds).opened) {
        log->ReportOpenFailure(kLogOpenFlags, dos::kShareDenyWr, dos::kPermRW);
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
