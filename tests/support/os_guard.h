// Test seam over the lower table of the platform, the system's own calls
// (dos::os, platform/primitives.h). OsGuard saves the table and puts it back
// when it goes out of scope, so a test can replace any entry, by its member
// or by its name, and let the platform's own logic meet the failure:
//
//     OsGuard guard;
//     dos::os.fsync = [](int) { errno = EIO; return -1; };
#pragma once

#include "platform/primitives.h"
#include "support/table_guard.h"

using OsGuard = TableGuard<dos::OsCalls, dos::os>;
