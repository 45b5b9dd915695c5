// Saves one of the platform's tables of replaceable calls and puts it back
// when it goes out of scope, so that a test can replace any entry and leave
// the table as it found it.
#pragma once

template <typename Table, Table& table>
struct TableGuard {
    Table saved = table;
    TableGuard() = default;
    TableGuard(const TableGuard&) = delete;
    TableGuard& operator=(const TableGuard&) = delete;
    ~TableGuard() { table = saved; }
};
