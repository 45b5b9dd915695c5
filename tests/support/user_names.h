// The names the system gives a user and a group, as the superuser's reports
// show them: the name from the user or group database, or the number where
// there is none. POSIX only: included by *_posix_test.cpp files alone.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <string>

inline std::string UserName(uid_t uid) {
    const struct passwd* pw = getpwuid(uid);
    return pw != nullptr ? pw->pw_name : std::to_string(uid);
}

inline std::string GroupName(gid_t gid) {
    const struct group* gr = getgrgid(gid);
    return gr != nullptr ? gr->gr_name : std::to_string(gid);
}
