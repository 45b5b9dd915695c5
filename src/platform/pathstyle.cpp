// The two path styles, the active one, and the separator rules that the
// callers of dos.h ask for.
#include "platform/pathstyle.h"

#include "platform/dos.h"

namespace dos {

const PathStyle kPosixPaths = {"POSIX", "/", false, false, false, false, true};
const PathStyle kWindowsPaths = {"Windows", "\\/", true, true, true, true, false};

// Null: the platform's own style. A plain pointer, constant-initialised, so
// that the style is right for names resolved by static constructors too.
const PathStyle* activePathStyle = nullptr;

const PathStyle& set_path_style(const PathStyle& style) {
    const PathStyle& before = path_style();
    activePathStyle = &style;
    return before;
}

bool is_sep(char c) {
    return path_style().is_sep(c);
}

char sep() {
    return path_style().separator();
}

bool is_drive_sep(char c) {
    return c == ':' && path_style().drives;
}

}  // namespace dos
