#include "test_support.hpp"

#include <thread>

#include "linux/handles.hpp"

namespace tapburn::testing_support {

void pump(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    do {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (std::chrono::steady_clock::now() < end);
}

bool spawn(std::vector<std::string> args, std::initializer_list<const char*> unset, const Environment& set, GPid* pid,
           int* in, int* out, int* err, GError** error) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    platform::Owned<char*> env{g_get_environ()};
    for (const char* name : unset) env.reset(g_environ_unsetenv(env.release(), name));
    for (const auto& [name, value] : set) env.reset(g_environ_setenv(env.release(), name.c_str(), value.c_str(), TRUE));
    return g_spawn_async_with_pipes(nullptr, argv.data(), env.get(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, pid,
                                    in, out, err, error);
}

}  // namespace tapburn::testing_support
