// The log file switch: "-l<name>" copies every message of the run into a log.
#pragma once

class moFile;

// Handles every "-l" among the leading options; returns the log object (the
// caller owns and deletes it, also when it could not be opened) or null.
moFile* OpenLogFile(int argc, char** argv);
