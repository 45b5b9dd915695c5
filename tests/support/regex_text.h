// Text that a regular expression matches literally.
#pragma once

#include <string>

// `text` with every character that has a meaning in a regular expression
// (ECMAScript grammar, as std::regex and GoogleTest's death tests on POSIX
// read it) escaped.
inline std::string RegexLiteral(const std::string& text) {
    static const std::string special = "\\^$.|?*+()[]{}";
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}
