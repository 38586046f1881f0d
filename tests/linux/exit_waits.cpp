// Preloaded into the program by an end-to-end test: an exit handler that waits a minute,
// as a library's handler does that joins a busy thread of its own. A program that ends
// at once when its window closes never runs it. Only the program itself gets it, not
// its web processes.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void wait_a_minute() { sleep(60); }

__attribute__((constructor)) void install() {
    if (std::strcmp(program_invocation_short_name, "tapburn") == 0) std::atexit(&wait_a_minute);
}

}  // namespace
