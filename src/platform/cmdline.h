// The argument vector of a platform that hands the program its raw command
// line (Win32): the line is split by the C run-time library's rules and the
// wild cards of every unquoted argument are expanded. Portable, so that it is
// tested on every platform; only the Win32 half's dos::args uses it.
#pragma once

#include <string>
#include <vector>

namespace dos {

// One argument of the command line as the splitting found it.
struct CmdWord {
    std::string text;  // the argument, quotes and escaping backslashes removed
    bool quoted;       // some part of it was in double quotes
};

// Splits a command line. The first word is the program name: up to the first
// blank or tab outside double quotes, the quotes removed, backslashes literal.
// The others are separated by blanks and tabs; double quotes group and are
// removed; 2n backslashes before a double quote give n backslashes and the
// quote groups, 2n + 1 give n backslashes and a literal quote; backslashes
// elsewhere are literal; inside quotes, two double quotes give one literal
// quote. An empty or blank line gives no words.
std::vector<CmdWord> split_command_line(const char* line);

// The argument vector of split words: every word but the program name that
// holds '*' or '?' and no quoted part is a pattern, replaced by the paths
// that match it, as a POSIX shell expands one. Any of its names may hold wild
// cards (C:\FD\NODE*\EVENT.FD); its root (a drive and colon, the
// separators that begin it, the prefix "\\?\" or "\\.\") is no name. A
// name with a wild card is matched by the system's directory search
// (dos::findfirst / dos::findnext: files and directories, never "." or "..";
// directories alone where a separator follows) in every directory that the
// names before it gave; a name without one is kept as written, and the last
// one, after a wild card, must name an entry that is there. Each path keeps
// the pattern's text but for the matched names (a matched name keeps what it
// holds up to its last ':' before its first wild card); the
// paths of one pattern are sorted as whole paths in ascending byte order and
// take its place. A pattern that matches nothing stays as written.
std::vector<std::string> expand_wildcards(const std::vector<CmdWord>& words);

// Splits and expands `line` into one block: argc + 1 pointers (the last one
// null), then the texts they point to. Release it with dos::release.
char** build_args(const char* line, int* argc);

}  // namespace dos
