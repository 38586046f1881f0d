#pragma once
// What the tests' fixtures share beyond the fakes: serving this thread's default main
// context, where the fakes answer, and starting a program in an environment of the test's.

#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

namespace tapburn::testing_support {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Serves what answers on this thread's default main context for `wait`, at least once.
void pump(std::chrono::milliseconds wait);

// Starts `args` (the program's path first) with this process's environment less `unset`
// and with `set` on top, later pairs over earlier ones; it is not reaped (waitpid is
// the caller's). Each of `in`, `out` and `err` that is given gets a pipe to the
// program's standard input, output or error. False, with the reason in `error`, if the
// program cannot be started.
bool spawn(std::vector<std::string> args, std::initializer_list<const char*> unset, const Environment& set, GPid* pid,
           int* in, int* out, int* err, GError** error);

}  // namespace tapburn::testing_support
