// The Win32 half's calls of the run-time library and the system behind the
// default entries of the table dos::os (platform/primitives.h). This is the
// one unit of the half that calls the file, directory and handle functions;
// every other unit reaches them through the table. Each function forwards to
// the function of its name; the functions and the table are both made from
// the list of entries.
#include "platform/primitives.h"

namespace dos {
namespace system {

#define TORNAVEL_OS_FORWARD(name, result, params, args) \
    result name params {                                \
        return ::name args;                             \
    }
TORNAVEL_OS_CALLS(TORNAVEL_OS_FORWARD)
#undef TORNAVEL_OS_FORWARD

}  // namespace system
}  // namespace dos
