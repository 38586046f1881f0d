#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "core/platform.hpp"

namespace tapburn::platform {

void prepare_process() {
    // The program's lines on standard error (the listener's, the fatal start-up
    // messages) end in a bare line feed, as written, rather than the C runtime's
    // text-mode CR LF.
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace tapburn::platform
