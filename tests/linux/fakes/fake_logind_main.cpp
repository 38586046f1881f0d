// A fake logind for end-to-end tests of the counting service: seat0 with one local user
// session, c1, of the uid given (default: this process's), in front. Prints the folder of
// its records, which the service must see as /run/systemd (see fake_logind.hpp), as
// "records FOLDER" once they are written, and ends at the end of stdin.
//   fake_logind [UID]

#include <cstdio>
#include <cstdlib>

#include <glib-unix.h>
#include <unistd.h>

#include "fake_logind.hpp"
#include "linux/handles.hpp"

namespace {

gboolean on_stdin(int fd, GIOCondition, gpointer loop) {
    char chunk[256];
    if (::read(fd, chunk, sizeof chunk) > 0) return G_SOURCE_CONTINUE;
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    const auto uid = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10))
                              : static_cast<std::uint32_t>(getuid());
    tapburn::testing_support::FakeLogind logind;
    if (!logind.start()) return 1;
    logind.set({{"c1", uid}}, "c1");
    std::printf("records %s\n", logind.records.c_str());
    std::fflush(stdout);
    const tapburn::platform::Owned<GMainLoop> loop{g_main_loop_new(nullptr, FALSE)};
    g_unix_fd_add(STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP), &on_stdin, loop.get());
    g_main_loop_run(loop.get());
    logind.stop();
    return 0;
}
